// Lists of TLVEntry. The lengths in an entry may be a caller's, so they are never trusted.
#pragma once

#include "norvik/tlv.h"
#include "support/bytes.h"

namespace nvk {

/// A caller's list; empty for a null pointer or a negative count.
template <typename Entry>
std::span<Entry> entryList(Entry* entries, int count) {
  if (entries == nullptr || count <= 0) return {};
  return {entries, static_cast<size_t>(count)};
}

inline Bytes tagOf(const TLVEntry& entry) { return slice(entry.tag, 0, std::max(entry.tagLen, 0)); }

inline Bytes valueOf(const TLVEntry& entry) {
  return slice(entry.value, 0, std::max(entry.valueLen, 0));
}

constexpr bool fitsEntry(Bytes tag, Bytes value) {
  return tag.size() <= sizeof(TLVEntry::tag) && value.size() <= sizeof(TLVEntry::value);
}

/// Fills an entry that is all zeros.
inline void fillEntry(TLVEntry& cleared, Bytes tag, Bytes value) {
  cleared.tagLen = copyCut(cleared.tag, tag);
  cleared.valueLen = copyCut(cleared.value, value);
}

/// The first entry with the tag, or null.
template <typename Entry>
Entry* findEntry(std::span<Entry> entries, Bytes tag) {
  for (Entry& entry : entries) {
    if (sameBytes(tagOf(entry), tag)) return &entry;
  }
  return nullptr;
}

/// Appends entries to a buffer as a TLV stream. The buffer's last byte always stays free.
class EntryWriter {
 public:
  explicit EntryWriter(MutableBytes room) : room_(room) {}

  /// False when the entry does not fit; as much as did of its tag and length field is written.
  bool write(const TLVEntry& entry);

  size_t size() const { return size_; }

 private:
  bool put(Bytes part);

  MutableBytes room_;
  size_t size_ = 0;
};

}  // namespace nvk

// Walks and searches a BER-TLV stream in place. What these hand out are views of the stream.
#pragma once

#include <iterator>
#include <optional>

#include "support/cursor.h"

namespace nvk {

struct TlvItem {
  Bytes tag;
  Bytes value;
  Bytes whole;    ///< Tag, length field and value, as they stand in the stream.
  size_t offset;  ///< Of `whole` in the stream.

  bool is(Bytes wanted) const { return sameBytes(tag, wanted); }
  size_t valueOffset() const { return offset + whole.size() - value.size(); }
};

/// The items of a stream, up to the first that is cut short: `for (TlvItem item : TlvItems{tags})`.
/// A template is one item; walk its value to see what it holds.
class TlvItems {
 public:
  class Iterator {
   public:
    using value_type = TlvItem;
    using difference_type = ptrdiff_t;

    explicit Iterator(Bytes stream) : stream_(stream), cursor_(stream) { ++*this; }

    const TlvItem& operator*() const { return *item_; }
    Iterator& operator++();
    void operator++(int) { ++*this; }
    bool operator==(std::default_sentinel_t) const { return !item_; }

   private:
    Bytes stream_;
    Cursor cursor_;
    std::optional<TlvItem> item_;
  };

  explicit TlvItems(Bytes stream) : stream_(stream) {}

  Iterator begin() const { return Iterator{stream_}; }
  std::default_sentinel_t end() const { return {}; }

 private:
  Bytes stream_;
};

/// The first item of TlvItems that has the tag.
std::optional<TlvItem> findTlv(Bytes stream, Bytes tag);

/// The number of items; nothing when the stream ends inside one.
std::optional<size_t> countTlv(Bytes stream);

/// Whether a tag that begins with this byte has more of them.
constexpr bool opensLongTag(uint8_t first) { return (first & 0x1F) == 0x1F; }

/// Whether another byte follows `last`, which is not the first of its tag. The readers' own tags
/// FFE0 to FFEA and FFF0 to FFFF end although their high bit says otherwise.
bool tagContinues(uint8_t previous, uint8_t last);

/// A tag of up to four bytes. One that is cut short fails the cursor.
Bytes readTag(Cursor& cursor);

/// A length field; none at all, at the end of the data, reads as 0. One that is cut short fails the
/// cursor.
size_t readLength(Cursor& cursor);

}  // namespace nvk

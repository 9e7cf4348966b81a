#include "transactions/tlv/entries.h"

#include "link/poslog.h"
#include "support/payload.h"

namespace nvk {

bool EntryWriter::write(const TLVEntry& entry) {
  const Bytes tag = tagOf(entry);
  const Bytes value = valueOf(entry);
  Payload item;
  item.tlv(tag, value);
  const Bytes lengthField = slice(item, tag.size(), item.size() - tag.size() - value.size());

  if (put(tag) && put(lengthField) && put(value)) return true;
  NVK_LOG("TLV_generateTLVData: Not enough space for tlvData\n");
  return false;
}

bool EntryWriter::put(Bytes part) {
  if (size_ + part.size() >= room_.size()) return false;
  size_ += copyCut(room_.subspan(size_), part);
  return true;
}

}  // namespace nvk

#include "link/poslog.h"
#include "transactions/card_data/emv_result.h"
#include "transactions/card_data/fields.h"
#include "transactions/tlv/items.h"

namespace nvk {
namespace {

constexpr auto kResultWordTag = "DFEE25"_hex;
constexpr auto kEncryptionInfoTag = "DFEE26"_hex;

constexpr size_t kLongestResultTag = 3;
constexpr uint8_t kLongForm = 0x80;
constexpr auto kLongLengthBytes = "81 82 A1 A2 C1 C2"_hex;
constexpr uint8_t kProtectionMarks = 0x60;

using Stream = ByteBuffer<sizeof(EMVTransactionData::plainTlv)>;

/// Nothing for an item whose size cannot be trusted, and so neither the place of the next.
std::optional<uint8_t> lengthByteOf(const TlvItem& item) {
  if (item.tag.size() > kLongestResultTag || item.whole.size() == item.tag.size()) {
    return std::nullopt;
  }
  const uint8_t first = item.whole[item.tag.size()];
  const bool known = first < kLongForm || contains(kLongLengthBytes, std::array{first});
  return known ? std::optional{first} : std::nullopt;
}

void storeEncryptionInfo(uint8_t info, EMVTransactionData& record) {
  record.emvFlagA = hasBit(info, 0);
  record.emvFlagB = hasBit(info, 1);
  record.encryptionType = hasBit(info, 1) && hasBit(info, 7) ? kAes : kTdes;
}

void storeStream(const char* heading, Bytes stream, Field field) {
  NVK_LOG("%s %d\n", heading, lengthOf(stream));
  logData(stream);
  std::ranges::fill(field.room, 0);
  field.store(stream);
}

}  // namespace

void storeResultWord(int word, EMVTransactionData& record) {
  constexpr int kCodeBits = 0xFCFF;
  record.resultCode = word & kCodeBits;
  record.resultBit8 = hasBit(word, 8);
  record.resultBit9 = hasBit(word, 9);
}

ResultItems splitResultItems(MutableBytes items, EMVTransactionData& record) {
  ResultItems found;
  // Gathered apart, since the items may lie in the record itself.
  Stream plain;
  Stream masked;
  Stream encrypted;
  const std::array streamsByKind = {&plain, &masked, &encrypted};

  for (const TlvItem& item : TlvItems{items}) {
    const auto lengthByte = lengthByteOf(item);
    if (!lengthByte) break;

    const Protection kind = protectionOf(*lengthByte);
    if (kind != Protection::kPlain) {
      items[item.offset + item.tag.size()] = lowByte(*lengthByte & ~kProtectionMarks);
    }
    Stream& stream = *streamsByKind[static_cast<size_t>(kind)];
    if (stream.size() + item.whole.size() <= Stream::kCapacity) stream.append(item.whole);

    if (item.is(kResultWordTag) && item.value.size() >= sizeof(uint16_t)) {
      found.hasResultWord = true;
      storeResultWord(Cursor{item.value}.be16(), record);
    } else if (item.is(kEncryptionInfoTag) && !item.value.empty()) {
      found.encryptionInfo = item.value.front();
      storeEncryptionInfo(found.encryptionInfo, record);
    }
  }

  storeStream("Routine Return", plain, {record.plainTlv, record.plainTlvLen});
  storeStream("Encrypted", encrypted, {record.encryptedTlv, record.encryptedTlvLen});
  storeStream("Masked", masked, {record.maskedTlv, record.maskedTlvLen});
  return found;
}

}  // namespace nvk

// The exported side of the routines behind the requests.

#include <cstdlib>

#include "gateway/card/encodings.h"
#include "gateway/requests/numbers.h"
#include "gateway/requests/worldpay.h"
#include "gateway/store/store.h"
#include "link/poslog.h"
#include "norvik/gateway_tools.h"
#include "support/file.h"
#include "support/guarded.h"
#include "support/out_buffer.h"
#include "transactions/tlv/entries.h"

using namespace nvk;
using namespace nvk::gateway;

namespace {

constexpr int kListCapacity = std::extent_v<decltype(CardData::plainTags)>;

/// Into a buffer that the caller knows to be large enough.
int writeText(std::string_view text, char* out) { return copyCut({out, text.size() + 1}, text); }

}  // namespace

int makeCommand(const uint8_t* data, int length, uint8_t* out) {
  if (!isRange(data, length, 1, kLongestSwipe) || out == nullptr) return 0;
  const Payload packet = swipePacket(bytes(data, length));
  return copyCut({out, packet.size()}, packet);
}

void msrToKB(const uint8_t* data, int length, char* out) {
  if (!isRange(data, length, 1, kLongestSwipe) || out == nullptr) return;
  guarded([&] { writeText(keyboardText(bytes(data, length)), out); });
}

int getTag(const uint8_t* tlv, int length, const uint8_t* tag, int tagLength, char* tlvText,
           char* valueText) {
  const std::optional<TlvItem> item = findTlv(bytes(tlv, length), bytes(tag, tagLength));
  if (!item || tlvText == nullptr || valueText == nullptr) return 0;
  return guarded(0, [&] {
    writeText(toHex(item->value), valueText);
    return writeText(toHex(item->whole), tlvText);
  });
}

int TLV_UpdateValue(TLVEntry* list, int* count, const uint8_t* tag, int tagLength,
                    const uint8_t* value, int valueLength) {
  const Bytes newTag = bytes(tag, tagLength);
  const Bytes newValue = bytes(value, valueLength);
  if (list == nullptr || count == nullptr || newTag.empty() || !isRange(value, valueLength) ||
      !fitsEntry(newTag, newValue)) {
    return 0;
  }
  if (TLV_changeValue(list, *count, tag, tagLength, value, valueLength) != 0) return 1;

  if (inRange(*count, 0, kListCapacity - 1)) {
    TLVEntry added{};
    fillEntry(added, newTag, newValue);
    list[(*count)++] = added;
  }
  return 0;
}

char* base64_encode(const uint8_t* data, size_t length, size_t* outLength) {
  if (outLength == nullptr || (data == nullptr && length > 0)) return nullptr;
  return guarded(nullptr, [&] {
    const std::string text = toBase64({data, length});
    auto* const copy = static_cast<char*>(std::malloc(text.size() + 1));
    if (copy != nullptr) writeText(text, copy);
    *outLength = copy != nullptr ? text.size() : 0;
    return copy;
  });
}

int bytes_added(int count) { return std::max(count, 0); }

void printfChar(const uint8_t* data, int count) {
  guarded([&] { NVK_LOG("%s", dumpOf(bytes(data, count)).c_str()); });
}

int RangedRandDemo(int min, int max) {
  return guarded(min, [&] { return randomNumber(min, max); });
}

void getXMLValue(const char* text, const char* name, char* out) {
  if (text == nullptr || name == nullptr || out == nullptr) return;
  guarded([&] { copyCut({out, sizeof(WorldPayData::PaymentAccountID)}, xmlValue(text, name)); });
}

void worldPayEncXML(const char* text, int length, const char* password, int passwordLength,
                    const char* path, int pathLength) {
  if (callerChars(text, length).empty() || callerText(path, pathLength).empty()) return;
  guarded([&] {
    const std::string name{callerText(path, pathLength)};
    const std::string content =
        scrambled(std::string{callerChars(text, length)}, callerChars(password, passwordLength));
    const File file = createPrivateFile(name.c_str());
    if (!file || !writeAll(file.get(), asBytes(content))) {
      print("Could not open file %s\n", name.c_str());
    }
  });
}

void worldPayDecXML(const char* password, int passwordLength, const char* path, int pathLength,
                    char* buffer, int* size) {
  const OutBuffer out{buffer, size};
  if (out.capacity() == 0 || callerText(path, pathLength).empty()) return;
  guarded([&] {
    const std::optional<std::string> text = readScrambled(std::string{callerText(path, pathLength)},
                                                          callerChars(password, passwordLength));
    if (!text || out.store(asBytes(*text))) return;
    print("Not Enough Buffer to Read the XML file\n");
    out.setLength(0);
  });
}

void wpcallBackmsr(int /*event*/, CardData /*record*/) {}

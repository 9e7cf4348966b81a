#include "emv/cardholder_request.h"

#include "link/notices.h"
#include "link/poslog.h"
#include "support/console.h"

namespace nvk::emv {
namespace {

constexpr uint8_t kDisplayModeMask = 0x3F;
constexpr int kDisplayModeBits = 6;

constexpr std::array kMenuModes{3, 4};
constexpr std::array kWaitingModes{1, 2, 8};
constexpr int kDisplayModeWithoutItems = 16;

constexpr int kPinModeWithoutItems = 0;
constexpr int kPinModeWithoutKey = 3;
constexpr int kPinModeOfNotice = 4;

constexpr size_t kRequestKindOffset = 2;

bool isOneOf(int mode, const auto& modes) { return std::ranges::count(modes, mode) != 0; }

/// Reads a request's body: a mode byte, then items of a length (2 bytes, low first) and content.
class Decoder {
 public:
  explicit Decoder(RequestForm form) : form_(form) { record_.callbackType = EMV_REQUEST_OTHER; }

  std::optional<EMVCallbackRecord> decode(Bytes frame) {
    trace();
    if (form_ == RequestForm::kZrg) {
      readZrgRequest(ZrgFrame{frame});
    } else if (isUxaDisplayRequest(frame)) {
      body_ = Cursor{slice(frame, kUxaRequestHeaderSize)};
      readDisplayRequest();
    }

    if (overflowed_) return std::nullopt;
    if (!body_.ok()) {
      NVK_LOG("A cardholder request was dropped: it runs past its frame\n");
      return std::nullopt;
    }
    return record_;
  }

 private:
  bool isUxaDisplayRequest(Bytes frame) const {
    if (form_ == RequestForm::kUxa) return startsWith(frame, kUxaDisplayRequest);
    return byteAt(frame, kRequestKindOffset) == kHalvardDisplayRequest[kRequestKindOffset];
  }

  void readZrgRequest(ZrgFrame frame) {
    body_ = Cursor{slice(frame.bytes(), kZrgHeaderSize, frame.announcedLength())};
    const ZrgCommand kind{frame.command(), frame.status()};
    if (kind == kEmvDisplayRequest) {
      readDisplayRequest();
    } else if (kind == kZrgPinRequest) {
      readPinRequest();
    } else if (kind == kZrgPinNotice) {
      record_.callbackType = EMV_REQUEST_PIN;
      record_.pinMode = kPinModeOfNotice;
      record_.message[0] = body_.u8();
    }
  }

  void readDisplayRequest() {
    const uint8_t mode = readMode(EMV_REQUEST_DISPLAY);
    record_.displayMode = mode & kDisplayModeMask;
    record_.displayModeHigh = mode >> kDisplayModeBits;
    if (record_.displayMode == kDisplayModeWithoutItems) return;

    const bool isHalvard = form_ == RequestForm::kHalvard;
    if (!isHalvard || !isMenu(record_)) {
      trace("No Menu\n");
      record_.displayValue1 = readValue();
      if (isHalvard) record_.displayValue2 = readValue();
    }
    readLanguage();
    const int length = readField(record_.message, "Message", "!!!Message Buffer length error 1!!!");
    NVK_LOG("LCD Message Length : %d\n", length);
    record_.displayValue3 = readValue();
    record_.displayFlag = isHalvard && body_.peek() == 1;
  }

  void readPinRequest() {
    record_.pinMode = readMode(EMV_REQUEST_PIN);
    NVK_LOG("parserEMVCallback: PINPAD = %d\n", record_.pinMode);
    if (record_.pinMode == kPinModeWithoutItems) return;

    if (record_.pinMode != kPinModeWithoutKey) {
      record_.ksnLength = readField(record_.ksn, "KSN", "!!!KSN Buffer length error!!!");
      readField(record_.pan, "PAN",
                record_.ksnLength == 0 ? "!!!PAN Buffer length error 1!!!"
                                       : "!!!PAN Buffer length error 2!!!");
    }
    record_.pinValue1 = readValue();
    record_.pinValue2 = readValue();
    readLanguage();
  }

  uint8_t readMode(EMVCallbackType type) {
    trace();
    record_.callbackType = type;
    trace();
    return body_.u8();
  }

  /// An item of one or two bytes. Of any other only the length is passed over.
  Bytes readShortItem() {
    trace();
    const size_t length = body_.le16();
    return length <= 2 ? body_.take(length) : Bytes{};
  }

  uint16_t readValue() {
    const Bytes value = readShortItem();
    return value.size() == 1 ? value.front() : Cursor{value}.le16();
  }

  void readLanguage() { copyCut(record_.language, asText(readShortItem())); }

  /// Returns the item's length.
  int readField(MutableBytes field, const char* name, const char* complaint) {
    trace();
    const size_t length = body_.le16();
    if (length <= field.size()) return copyCut(field, body_.take(length));

    NVK_LOG("??%s Buffer length error;\n", name);
    print("%s", complaint);
    overflowed_ = true;
    body_.skip(body_.remaining());
    return 0;
  }

  void trace(const char* remark = "") {
    ++checks_;
    NVK_LOG("Check %d\n%s", checks_, remark);
  }

  const RequestForm form_;
  Cursor body_{Bytes{}};
  EMVCallbackRecord record_{};
  bool overflowed_ = false;
  int checks_ = 0;
};

}  // namespace

std::optional<EMVCallbackRecord> decodeRequest(Bytes frame, RequestForm form) {
  return Decoder{form}.decode(frame);
}

bool isMenu(const EMVCallbackRecord& request) { return isOneOf(request.displayMode, kMenuModes); }

bool awaitsCardholder(const EMVCallbackRecord& request) {
  if (request.callbackType == EMV_REQUEST_DISPLAY) {
    return isOneOf(request.displayMode, kWaitingModes);
  }
  return request.pinMode != kPinModeWithoutItems && request.pinMode != kPinModeOfNotice;
}

}  // namespace nvk::emv

#include "link/notices.h"

#include "link/callbacks.h"
#include "norvik/lcd.h"

namespace nvk {
namespace {

constexpr auto kDisplayEventHead = "07 50 DF EF 36 04 03"_hex;
constexpr size_t kDisplayEventSize = 12;

constexpr size_t kDisplayTextLengthOffset = 4;
constexpr size_t kDisplayTextOverhead = 7;
/// The shortest display text: it has its length.
constexpr size_t kShortestDisplayText = kDisplayTextLengthOffset + 1;

constexpr ZrgCommand kCardStatus{0xF2, 0x00};

constexpr auto kUxaCardEventHead = "02 04 00 4E 20 00"_hex;
constexpr size_t kUxaCardEventSize = 10;

bool isDisplayText(Bytes frame) {
  return frame.size() >= kShortestDisplayText && byteAt(frame, 0) == 'E' && byteAt(frame, 2) == 'U';
}

size_t rawDisplaySize(Bytes frame) {
  if (startsWith(frame, kDisplayEventHead)) return kDisplayEventSize;
  return isDisplayText(frame) ? byteAt(frame, kDisplayTextLengthOffset) + kDisplayTextOverhead : 0;
}

bool isRawDisplayFrame(ZrgFrame frame) { return rawDisplaySize(frame.bytes()) != 0; }

/// Zeros that its end lacks went with the padding of the reports.
void deliverRawDisplayFrame(ZrgFrame frame) {
  const size_t size = rawDisplaySize(frame.bytes());
  LCDEventData record{};
  const Payload raw =
      Payload{slice(frame.bytes(), 0, size)}.zeros(size - std::min(size, frame.size()));
  record.rawFrameLen = copyCut(record.rawFrame, raw);
  s_pLCD_f(LCD_EVENT_RAW_FRAME, &record);
}

bool isIgnored(ZrgFrame frame) { return frame.is(kIgnoredNotice); }
void ignore(ZrgFrame /*frame*/) {}

bool isDisplayMessage(ZrgFrame frame) { return frame.is(kDisplayMessage); }

void deliverDisplayMessage(ZrgFrame frame) {
  if (frame.announcedLength() == 0) return;
  LCDEventData record{};
  Cursor cursor{slice(frame.bytes(), kZrgHeaderSize, frame.announcedLength())};
  record.screenId = cursor.be16();
  record.objectId = cursor.be16();
  record.screenNameLen = copyCut(record.screenName, cursor.cString());
  record.objectNameLen = copyCut(record.objectName, cursor.cString());
  record.eventValue = cursor.u8();
  s_pLCD_f(LCD_EVENT_OBJECT, &record);
}

bool isCardStatus(ZrgFrame frame) { return frame.is(kCardStatus) && frame.announcedLength() == 1; }
void deliverCardStatus(ZrgFrame frame) { s_pCSFS_f(byteAt(frame.bytes(), kZrgHeaderSize)); }

bool isKeyNotice(ZrgFrame frame) {
  return startsWith(frame.bytes(), kCancelKeyNotice) || startsWith(frame.bytes(), kOtherKeyNotice);
}

void deliverKeyNotice(ZrgFrame frame) {
  PINData record{};
  copyCut(record.rawFrameBytes, frame.bytes());
  s_pPIN_f(PIN_EVENT_KEY, &record);
}

bool isUxaCardEvent(ZrgFrame frame) {
  return frame.size() >= kUxaCardEventSize && startsWith(frame.bytes(), kUxaCardEventHead);
}

void deliverUxaCardEvent(ZrgFrame frame) {
  const bool isSecondKind = byteAt(frame.bytes(), kUxaCardEventHead.size()) == 1;
  deliverEmvEvent({.event = EMV_EVENT_CARD, .code = isSecondKind ? 2 : 1});
}

/// In the order in which a frame is tried.
constexpr std::array kNotices{
    Notice{isRawDisplayFrame, deliverRawDisplayFrame, true},
    Notice{isIgnored, ignore, false},
    Notice{isDisplayMessage, deliverDisplayMessage, false},
    Notice{isCardStatus, deliverCardStatus, false},
    Notice{isKeyNotice, deliverKeyNotice, false},
    Notice{isUxaCardEvent, deliverUxaCardEvent, false},
};

}  // namespace

size_t bareNoticeSize(Bytes frame) {
  if (isKeyNotice(ZrgFrame{frame})) return kCancelKeyNotice.size();
  // Its check values may be zeros: it is whole by its size.
  if (isUxaCardEvent(ZrgFrame{frame})) return kUxaCardEventSize;
  return rawDisplaySize(frame);
}

const Notice* noticeOf(ZrgFrame frame) {
  for (const Notice& notice : kNotices) {
    if (notice.is(frame)) return &notice;
  }
  return nullptr;
}

bool isUxaCardEvent(Bytes frame) { return isUxaCardEvent(ZrgFrame{frame}); }

bool deliverUxaCardEvent(Bytes frame) {
  if (!isUxaCardEvent(ZrgFrame{frame})) return false;
  deliverUxaCardEvent(ZrgFrame{frame});
  return true;
}

}  // namespace nvk

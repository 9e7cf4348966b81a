#include "link/notices.h"

#include "link/callbacks.h"

namespace nvk {
namespace {

constexpr auto kDisplayEventHead = "07 50 DF EF 36 04 03"_hex;
constexpr size_t kDisplayEventSize = 12;

constexpr size_t kDisplayTextLengthOffset = 4;
constexpr size_t kDisplayTextOverhead = 7;

constexpr ZrgCommand kCardStatus{0xF2, 0x00};

constexpr auto kUxaCardEventHead = "02 04 00 4E 20 00"_hex;
constexpr size_t kUxaCardEventSize = 10;

}  // namespace

bool isDisplayText(Bytes frame) { return byteAt(frame, 0) == 'E' && byteAt(frame, 2) == 'U'; }

bool isDisplayEvent(Bytes frame) { return startsWith(frame, kDisplayEventHead); }

Bytes rawDisplayFrame(Bytes frame) {
  if (isDisplayEvent(frame)) return slice(frame, 0, kDisplayEventSize);
  if (!isDisplayText(frame)) return {};
  return slice(frame, 0, byteAt(frame, kDisplayTextLengthOffset) + kDisplayTextOverhead);
}

void deliverRawDisplayFrame(Bytes raw) {
  LCDEventData record{};
  record.rawFrameLen = copyCut(record.rawFrame, raw);
  s_pLCD_f(LCD_EVENT_RAW_FRAME, &record);
}

LCDEventData parseDisplayMessage(ZrgFrame frame) {
  LCDEventData record{};
  Cursor cursor{slice(frame.bytes(), kZrgHeaderSize, frame.announcedLength())};
  record.screenId = cursor.be16();
  record.objectId = cursor.be16();
  record.screenNameLen = copyCut(record.screenName, cursor.cString());
  record.objectNameLen = copyCut(record.objectName, cursor.cString());
  record.eventValue = cursor.u8();
  return record;
}

void deliverDisplayMessage(ZrgFrame frame) {
  LCDEventData record = parseDisplayMessage(frame);
  s_pLCD_f(LCD_EVENT_OBJECT, &record);
}

bool deliverCardStatus(ZrgFrame frame) {
  if (!frame.is(kCardStatus) || frame.announcedLength() != 1) return false;
  s_pCSFS_f(byteAt(frame.bytes(), kZrgHeaderSize));
  return true;
}

bool deliverKeyNotice(Bytes frame) {
  if (!startsWith(frame, kCancelKeyNotice) && !startsWith(frame, kOtherKeyNotice)) return false;
  PINData record{};
  copyCut(record.rawFrameBytes, frame);
  s_pPIN_f(PIN_EVENT_KEY, &record);
  return true;
}

bool deliverUxaCardEvent(Bytes frame) {
  Cursor cursor{frame};
  if (frame.size() < kUxaCardEventSize || !cursor.consume(kUxaCardEventHead)) return false;
  deliverEmvEvent({.event = EMV_EVENT_CARD, .code = cursor.u8() == 1 ? 2 : 1});
  return true;
}

}  // namespace nvk

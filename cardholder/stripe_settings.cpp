#include "cardholder/stripe_settings.h"

namespace nvk {
namespace {

/// The setting's number, its length and one byte.
constexpr size_t kKeyboardReplySize = 3;

constexpr size_t lengthOffset(StripeDialect dialect) {
  constexpr size_t kOfDialect[] = {4, 1, 3};
  return kOfDialect[static_cast<size_t>(dialect)];
}

int hidResult(const UxaReply& reply) {
  if (reply.ok() && reply.size() < 2) return kInvalidResponse;
  return reply.acknowledgement(Nak::kThreeOrSixBytes, kFailed);
}

/// A keyboard type gives one byte in a reply that begins with the setting's number, or that holds
/// just the number, the length and the byte, whatever its first byte then is. That comes first.
bool isKeyboardByte(const UxaReply& reply, uint8_t id) {
  return reply.size() == kKeyboardReplySize || byteAt(reply.bytes, 0) == id;
}

int keyboardResult(const UxaReply& reply, uint8_t id) {
  if (!reply.ok()) return reply.code;
  if (reply.size() < kKeyboardReplySize) return kInvalidResponse;
  return isKeyboardByte(reply, id) ? kOk : kFailed;
}

int readResult(const UxaReply& reply, StripeDialect dialect, uint8_t id) {
  if (dialect == StripeDialect::kHid) return hidResult(reply);
  if (dialect == StripeDialect::kKeyboard) return keyboardResult(reply, id);
  return reply.ok() && !reply.isAck() ? kFailed : reply.code;
}

StripeValue taken(Cursor cursor, size_t count) {
  const Bytes value = cursor.take(count);
  return {cursor.ok() ? kOk : kInvalidResponse, value};
}

}  // namespace

StripeValue settingByte(const UxaReply& reply, StripeDialect dialect, uint8_t id) {
  if (const int failure = readResult(reply, dialect, id)) return {failure};
  return taken(Cursor{reply.bytes}.skip(lengthOffset(dialect) + 1), 1);
}

StripeValue settingValue(const UxaReply& reply, StripeDialect dialect, uint8_t id) {
  // A longer value has a count of its own, which the setting's length includes.
  Cursor cursor{reply.bytes};
  const size_t length = cursor.skip(lengthOffset(dialect)).u8();
  const size_t count = cursor.u8();
  const bool isCounted = count > 0 && length == count + 1;

  if (dialect != StripeDialect::kKeyboard) {
    if (const int failure = readResult(reply, dialect, id)) return {failure};
    if (isCounted) return taken(cursor, count);
    return length > 1 ? StripeValue{kInvalidResponse} : settingByte(reply, dialect, id);
  }

  if (!reply.ok()) return {reply.code};
  if (reply.size() < kKeyboardReplySize) return {kFailed};
  if (isKeyboardByte(reply, id)) return settingByte(reply, dialect, id);
  return isCounted ? taken(cursor, count) : StripeValue{kInvalidResponse};
}

StripeValue whiteList(const UxaReply& reply, StripeDialect dialect, size_t capacity) {
  // A keyboard type's list begins at once with its length, whatever that length's first byte is.
  const bool isHid = dialect == StripeDialect::kHid;
  if (const int failure = isHid ? hidResult(reply) : reply.code) return {failure};

  Cursor cursor{isHid ? reply.data() : Bytes{reply.bytes}};
  const size_t length = cursor.le16();
  if (!cursor.ok()) return {isHid ? kInvalidResponse : kFailed};
  return length > capacity ? StripeValue{kBufferTooSmall.uxa} : taken(cursor, length);
}

}  // namespace nvk

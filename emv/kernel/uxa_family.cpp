#include "emv/kernel/uxa_family.h"

#include "link/poslog.h"

namespace nvk::kernel {
namespace {

constexpr auto kKernelCommand = "72 46"_hex;
constexpr size_t kShortestVersionReply = 10;

}  // namespace

Payload uxaCommand(Subject subject, Action action, Bytes payload) {
  return Payload{kKernelCommand}.u8(subject).u8(action).bytes(payload);
}

Payload halvardCommand(Subject subject, Action action, Bytes payload) {
  return uxaCommand(subject, action, withLength(payload));
}

HalvardAnswer::HalvardAnswer(Bytes data) {
  Cursor cursor{data};
  count = cursor.skip(kHeadSize).le16();
  length = cursor.le16();
  entries = cursor.takeUpTo(count > 0 ? length : 0);
}

int UxaFamily::removeFromCrl(Bytes entries) const {
  return write(kCrl, kRemove, withLength(entries));
}

int UxaFamily::carryOut(Subject subject, Action action) const {
  return ask(subject, action).acknowledgement(Nak::kThreeBytesOrMore);
}

UxaReply UxaFamily::ask(Subject subject, Action action, size_t capacity) const {
  return sendUxa(command(subject, action), {.capacity = capacity});
}

int UxaFamily::write(Subject subject, Action action, Bytes payload) const {
  return query(subject, action, payload).acknowledgement();
}

UxaReply UxaFamily::query(Subject subject, Action action, Bytes payload) const {
  const Payload whole = command(subject, action, payload);
  return whole.size() > kLongestCommand ? UxaReply{kBufferTooSmall.uxa} : sendByteCommand(whole);
}

UxaReply UxaFamily::queryCheckValue(CheckValue which) const {
  UxaReply reply = query(kCheckValue, which == CheckValue::kKernel ? kRead : kReadSecond);
  if (reply.ok()) logData(reply.bytes);
  return reply;
}

int UxaFamily::storeVersion(const UxaReply& reply, size_t offset, OutBuffer out) {
  if (!reply.ok()) return reply.code;
  if (!reply.isAck() || reply.size() < kShortestVersionReply) return kInvalidResponse;
  return out.storeText(asText(slice(reply.bytes, offset))) ? kOk : kBufferTooSmall.uxa;
}

bool UxaFamily::exceeds(const UxaReply& reply, OutBuffer out) {
  return reply.size() > out.capacity() + sizeof kAck + kCountSize;
}

bool UxaFamily::terminalDataExceed(const UxaReply& reply, OutBuffer out) {
  if (!exceeds(reply, out)) return false;
  NVK_LOG("Error tlvLen [%d] resLen [%d]", lengthOf(out.room()), lengthOf(reply.bytes));
  return true;
}

int UxaFamily::store(Bytes data, OutBuffer out) {
  return out.store(data) ? kOk : kBufferTooSmall.uxa;
}

int UxaFamily::storeOrEmpty(int code, Bytes data, OutBuffer out) {
  if (code == kOk) code = store(data, out);
  if (code != kOk) out.setLength(0);
  return code;
}

}  // namespace nvk::kernel

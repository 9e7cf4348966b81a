// The kernel of the Halvard Pro.

#include "emv/kernel/uxa_family.h"
#include "link/poslog.h"

namespace nvk::kernel {
namespace {

constexpr size_t kAnswerOffset = sizeof kAck + HalvardAnswer::kEntriesOffset;
constexpr size_t kReplyWithCount = sizeof kAck + HalvardAnswer::kHeadSize + kCountSize;

/// The result of the reads whose NAK may carry more than its code.
int judgeRead(const UxaReply& reply) {
  constexpr size_t kNakSizes[] = {3, 6, 7};
  if (!reply.ok() || (reply.isAck() && !reply.data().empty())) return reply.code;
  const bool hasCode = reply.isNak() && std::ranges::count(kNakSizes, reply.size()) != 0;
  return hasCode && reply.nakCode() != 0 ? reply.nakCode() : kFailed;
}

/// Whether a terminal-data reply says that there are none. The two bytes that tell are also zero
/// for a list of a multiple of 256 bytes, which the length in the head gives away.
bool holdsNoTerminalData(const UxaReply& reply) {
  constexpr size_t kTellingOffset = 6;
  const size_t arrived = slice(reply.bytes, kAnswerOffset).size();
  const bool isAnnounced = arrived > 0 && HalvardAnswer{reply.data()}.length == arrived;
  return Cursor{reply.bytes}.skip(kTellingOffset).le16() == 0 && !isAnnounced;
}

class HalvardDialect final : public UxaFamily {
 public:
  int readVersion(OutBuffer out) const override {
    return storeVersion(ask(kVersion), kAnswerOffset, out);
  }

  int readCheckValue(CheckValue which, OutBuffer out) const override {
    const UxaReply reply = queryCheckValue(which);
    if (const int failure = judgeRead(reply)) return failure;
    return store(slice(reply.bytes, kAnswerOffset), out);
  }

  int readApplication(Bytes aid, OutBuffer out) const override {
    const UxaReply reply = query(kApplication, kRead, withLength(aid));
    if (const int failure = judgeRead(reply)) return failure;
    return store(HalvardAnswer{reply.data()}.entries, out);
  }

  int writeApplication(Bytes aid, Bytes tlv) const override {
    return write(kApplication, kWrite, withLength(aid).bytes(withCount(tlv)));
  }

  int removeApplication(Bytes aid) const override {
    return write(kApplication, kRemove, withLength(aid));
  }

  int listApplications(OutBuffer out) const override {
    const UxaReply reply = ask(kAidList);
    if (!reply.ok()) return reply.code;
    if (exceeds(reply, out)) return kBufferTooSmall.uxa;
    return storeOrEmpty(reply.acknowledgementRequiring(kReplyWithCount),
                        HalvardAnswer{reply.data()}.entries, out);
  }

  int readTerminalData(OutBuffer out) const override {
    const UxaReply reply = ask(kTerminalData);
    if (terminalDataExceed(reply, out)) return kBufferTooSmall.uxa;
    if (const int failure = reply.acknowledgementRequiring(kReplyWithCount + 1)) return failure;
    if (holdsNoTerminalData(reply)) return store({}, out);

    const Bytes tlv = slice(reply.bytes, kAnswerOffset);
    return tlv.empty() ? kInvalidResponse : store(tlv, out);
  }

  int writeTerminalData(Bytes tlv) const override {
    return write(kTerminalData, kWrite, withCount(tlv));
  }

  int readKey(Bytes id, OutBuffer out) const override {
    const UxaReply reply = query(kKey, kRead, id);
    if (const int failure = reply.acknowledgement()) return failure;

    NVK_LOG("tempLen:%d\n", lengthOf(reply.data()));
    Cursor cursor{reply.data()};
    const uint16_t length = cursor.skip(HalvardAnswer::kHeadSize).le16();
    if (cursor.ok()) NVK_LOG("len1:%d\n", length);
    return storeOrEmpty(kOk, cursor.takeUpTo(length), out);
  }

  int writeKey(MutableBytes record) const override { return write(kKey, kWrite, record); }

  int listKeys(OutBuffer out) const override {
    const UxaReply reply = query(kKey, kList);
    if (const int failure = reply.acknowledgement()) return storeOrEmpty(failure, {}, out);

    const HalvardAnswer answer{reply.data()};
    NVK_LOG("resLen:%d\n", lengthOf(reply.data()));
    if (reply.size() >= kReplyWithCount) NVK_LOG("len1:%d\n", answer.count);
    if (!answer.entries.empty()) NVK_LOG("*keysLen:%d\n", lengthOf(answer.entries));
    return storeOrEmpty(kOk, answer.entries, out);
  }

  int readCrl(OutBuffer out) const override {
    const UxaReply reply = ask(kCrl, kRead, kLongestCrlReply);
    const int code = reply.acknowledgementRequiring(kAnswerOffset, Nak::kThreeBytesOrMore);
    if (code != kOk) return code;

    const Bytes entries = slice(reply.bytes, kAnswerOffset);
    const bool isWhole = HalvardAnswer{reply.data()}.length == entries.size();
    return isWhole ? store(entries, out) : kInvalidResponse;
  }

  int addToCrl(Bytes entries) const override { return write(kCrl, kWrite, withLength(entries)); }

 private:
  Payload command(Subject subject, Action action, Bytes payload) const override {
    return halvardCommand(subject, action, payload);
  }
};

constexpr HalvardDialect kDialect;

}  // namespace

const Dialect& halvardDialect() { return kDialect; }

}  // namespace nvk::kernel

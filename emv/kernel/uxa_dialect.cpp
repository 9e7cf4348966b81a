// The kernel of the Tessoly, Tindral II, RK7 and RK9 readers.

#include "emv/kernel/uxa_family.h"
#include "link/poslog.h"

namespace nvk::kernel {
namespace {

constexpr size_t kLongestRecordCommand = 511;
constexpr size_t kTrailerSize = 2;  ///< Zeros that end a key or revocation entries.

class UxaDialect final : public UxaFamily {
 public:
  int readVersion(OutBuffer out) const override {
    return storeVersion(ask(kVersion, kReadSecond), sizeof kAck, out);
  }

  int readCheckValue(CheckValue which, OutBuffer out) const override {
    const UxaReply reply = queryCheckValue(which);
    if (const int failure = reply.acknowledgement()) return failure;
    return reply.data().size() == kCheckValueSize ? store(reply.data(), out) : kInvalidResponse;
  }

  int readApplication(Bytes aid, OutBuffer out) const override {
    const UxaReply reply = query(kApplication, kRead, withLength(aid));
    return exceeds(reply, out) ? kBufferTooSmall.uxa : storeBehindCount(reply, 0, out);
  }

  int writeApplication(Bytes aid, Bytes tlv) const override {
    return writeRecord(kApplication, withLength(aid).bytes(withCount(tlv)));
  }

  int removeApplication(Bytes aid) const override {
    const UxaReply reply =
        sendUxa(command(kApplication, kRemove, withLength(aid)), {.capacity = kShortReply});
    if (reply.ok()) logData(reply.bytes);
    return reply.isAck() && !reply.data().empty() ? kInvalidResponse : reply.acknowledgement();
  }

  int listApplications(OutBuffer out) const override {
    const UxaReply reply = ask(kAidList);
    if (reply.bytes.empty()) return reply.acknowledgement();
    if (reply.data().size() > out.capacity()) return kBufferTooSmall.uxa;
    return storeOrEmpty(reply.acknowledgementRequiring(sizeof kAck + kCountSize), reply.data(),
                        out);
  }

  int readTerminalData(OutBuffer out) const override {
    const UxaReply reply = ask(kTerminalData);
    return terminalDataExceed(reply, out) ? kBufferTooSmall.uxa : storeBehindCount(reply, 1, out);
  }

  int writeTerminalData(Bytes tlv) const override {
    return writeRecord(kTerminalData, withCount(tlv));
  }

  int readKey(Bytes id, OutBuffer out) const override {
    constexpr size_t kShortestRecord = 2;
    const UxaReply reply = query(kKey, kRead, id);
    if (const int failure = reply.acknowledgement()) return failure;

    const Bytes record = reply.data();
    NVK_LOG("tempLen:%d\n", lengthOf(record));
    if (record.size() < kShortestRecord) return store({}, out);
    NVK_LOG("len1:%d\n", lengthOf(record));
    return storeOrEmpty(kOk, record, out);
  }

  int writeKey(MutableBytes record) const override {
    return write(kKey, kWrite, Payload{record}.zeros(kTrailerSize));
  }

  int listKeys(OutBuffer out) const override {
    constexpr size_t kShortestList = 2;
    const UxaReply reply = query(kKey, kList);
    if (const int failure = reply.acknowledgement()) return storeOrEmpty(failure, {}, out);

    const Bytes ids = slice(reply.data(), kCountSize);
    NVK_LOG("resLen:%d\n", lengthOf(reply.data()));
    if (ids.size() < kShortestList) return store({}, out);
    NVK_LOG("len1:%d\n", lengthOf(ids));
    if (ids.size() <= out.capacity()) NVK_LOG("*keysLen:%d\n", lengthOf(ids));
    return storeOrEmpty(kOk, ids, out);
  }

  int readCrl(OutBuffer out) const override {
    const UxaReply reply = ask(kCrl, kRead, kLongestCrlReply);
    if (const int failure = reply.acknowledgement(Nak::kThreeBytesOrMore)) return failure;

    Cursor cursor{reply.data()};
    const size_t announced = cursor.le16();
    if (cursor.remaining() > out.capacity()) return kBufferTooSmall.uxa;
    if (cursor.atEnd() || cursor.remaining() != announced) return kInvalidResponse;
    return store(cursor.rest(), out);
  }

  int addToCrl(Bytes entries) const override {
    return write(kCrl, kWrite, withLength(entries).zeros(kTrailerSize));
  }

 private:
  Payload command(Subject subject, Action action, Bytes payload) const override {
    return uxaCommand(subject, action, payload);
  }

  int writeRecord(Subject subject, Bytes payload) const {
    const Payload whole = command(subject, kWrite, payload);
    if (whole.size() > kLongestRecordCommand) return kBadArgument.uxa;
    return exchangeUxaForAck(whole);
  }

  /// The TLV list of a reply that begins with the number of its items.
  static int storeBehindCount(const UxaReply& reply, size_t leastList, OutBuffer out) {
    const int code = reply.acknowledgementRequiring(sizeof kAck + kCountSize + leastList);
    return code != kOk ? code : store(slice(reply.data(), kCountSize), out);
  }
};

constexpr UxaDialect kDialect;

}  // namespace

const Dialect& uxaDialect() { return kDialect; }

}  // namespace nvk::kernel

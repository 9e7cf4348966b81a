#include "link/exchange.h"

#include "link/callbacks.h"
#include "link/flags.h"
#include "link/frame_assembler.h"
#include "link/frame_series.h"
#include "link/poslog.h"
#include "link/read_ending.h"
#include "link/round_trip.h"
#include "link/usb_slot.h"

namespace nvk {
namespace {

/// With this for a command, the data are the whole frame.
constexpr ZrgCommand kRawFrame{0, 0};
constexpr int kMostZrgSends = 3;
constexpr Millis kContinuationPatience = 1000ms;

constexpr size_t kUxaRoom = 2112;
constexpr size_t kEjkRoom = 1024;

ZrgReply exchangeZrgTimes(int sends, Bytes frame, uint8_t awaited, const ZrgOptions& options) {
  const int flags = awaited << 8 | lowByte(options.flags) |
                    (options.endsAtCancel ? kEndAtChipCancel : 0) |
                    (options.takesAckOrNak ? kTakesAckOrNak : 0);
  const RoundTrip trip{.form = options.sendOnly ? ReplyForm::kNone : ReplyForm::kZrg,
                       .flags = flags,
                       .timeout = options.timeout,
                       .linkHeld = options.linkHeld};
  ZrgReply reply;
  do {
    if (roundTrip(frame, reply.bytes, trip) < 1) reply.code = kFailed;
  } while (--sends > 0 && reply.frame().hasMagic() && reply.status() == ZRG_STATUS_CRC_ERROR);

  if (reply.ok() && !options.sendOnly) {
    if (reply.frame().hasMagic()) reply.bytes.resize(reply.frame().announcedBytes().size());
    announceReply(reply.bytes);
    if (reply.size() > options.capacity) reply = {kFrameTooLong};
  }
  return reply;
}

int statusResult(ZrgFrame frame) {
  if (!frame.hasStatus()) return kFailed;
  const int status = frame.status();
  return status == kOk || status == kMoreFrames ? status : readerError(status);
}

/// How the UXA and EJK exchanges differ.
struct UxaManner {
  ReplyForm form;
  size_t mostData;
  size_t room;
  bool silenceFails;  ///< Else no reply is an empty reply.
};

constexpr UxaManner kUxaManner{ReplyForm::kUxa, kMostUxaData, kUxaRoom, true};
constexpr UxaManner kEjkManner{ReplyForm::kEjk, kMostEjkData, kEjkRoom, true};
constexpr UxaManner kFirmwareManner{ReplyForm::kFirmware, kMostFirmwareData, SIZE_MAX, false};
constexpr UxaManner kByteCommandManner{ReplyForm::kUxa, kMostUxaByteCommand, SIZE_MAX, false};

UxaReply peel(Bytes frame, size_t capacity) {
  UxaReply reply;
  int length = static_cast<int>(std::min(capacity, ReplyBytes::kCapacity));
  reply.code =
      CheckAndPeel_UXAPackge(frame.data(), lengthOf(frame), reply.bytes.room().data(), &length);
  if (reply.ok()) reply.bytes.resize(length);
  return reply;
}

UxaReply exchangeIn(const UxaManner& manner, Bytes command, const UxaOptions& options) {
  if (s_husb == nullptr) return {kNotConnected.uxa};
  if (const int refusal = checkCommandSize(command, manner.mostData)) return {refusal};
  if (isCameraWaiting()) return {kCameraBusy};

  const bool isEjk = manner.form == ReplyForm::kEjk;
  const Payload frame = isEjk ? ejkFrame(command) : uxaFrame(command);
  if (!admit(frame)) return {kEmvBusy.uxa};

  ReplyBytes reply;
  const int flags = (options.endsAtCancel ? kEndAtChipCancel : 0) |
                    (options.endsAtSwipeCancel ? kEndAtSwipeCancel : 0);
  const int result =
      roundTrip(frame, reply, {manner.form, flags, options.timeout, manner.room, options.linkHeld});
  if (result < 0 || (result == 0 && manner.silenceFails)) return {kFailed};
  announceReply(reply);

  if (!isEjk) return peel(reply, options.capacity);
  return reply.size() > options.capacity ? UxaReply{kBufferTooSmall.uxa} : UxaReply{kOk, reply};
}

/// Runs one of the transport's reads on the current reader; `judge` interprets its result.
Received receive(size_t capacity, Millis timeout, auto read, auto judge,
                 size_t pieceSize = currentPieceSize()) {
  Received received;
  const MutableBytes room = received.bytes.room().first(std::min(capacity, ReplyBytes::kCapacity));
  int length = lengthOf(room);

  const LinkLock lock;
  UsbSlot* const slot = s_husb;
  // What the reader that has come since sends is not for a caller that paused on the one before.
  if (isLinkReplaced()) return {Received::Outcome::kInterrupted};
  const uint32_t reportsBefore = slot != nullptr ? slot->reportsRead.load() : 0;
  const int result = read(slot, room.data(), &length, static_cast<int>(timeout.count()));
  // A read that gave way to a command before it looked proves nothing.
  if (result == kReadTimedOut && isUsable(slot) && slot->reportsRead == reportsBefore) {
    noteNothingWaits();
  }
  if (length > lengthOf(room)) {
    received.outcome = Received::Outcome::kTooLong;
    length = static_cast<int>(room.size() - room.size() % pieceSize);
  } else if (length > 0 && result > kReadTimedOut) {
    received.outcome = Received::Outcome::kFrame;
  } else {
    received.outcome = isUsable(slot) ? judge(result) : Received::Outcome::kInterrupted;
  }
  received.bytes.resize(withoutPadding(room.first(length)).size());
  return received;
}

Received::Outcome alwaysNothing(int /*result*/) { return Received::Outcome::kNothing; }

}  // namespace

bool isCameraWaiting() {
  if (!startCameraFunction) return false;
  NVK_LOG("A command was refused: a scan or a photo waits for its result\n");
  return true;
}

ZrgReply exchangeZrg(ZrgCommand command, Bytes data, const ZrgOptions& options) {
  const bool isRaw = command == kRawFrame;
  if (s_husb == nullptr || unplugged) return {kFailed};
  if (data.size() > (isRaw ? kMostRawZrgBytes : kMostZrgData)) return {kFrameTooLong};
  if (isRaw && data.empty()) return {kFailed};
  if (!options.ofTheCamera && isCameraWaiting()) return {kCameraBusy};

  const Payload frame = isRaw ? Payload{data} : zrgFrame(command, data);
  if (!admit(frame, bool{startComplete})) return {kEmvBusy.zrg};
  const uint8_t awaited = isRaw ? commandOfFrame(frame) : command.command;
  return exchangeZrgTimes(kMostZrgSends, frame, awaited, options);
}

ZrgReply exchangeZrgFrame(Bytes frame, uint8_t awaitedCommand, const ZrgOptions& options) {
  if (!options.ofTheCamera && isCameraWaiting()) return {kCameraBusy};
  if (!admit(frame)) return {kEmvBusy.zrg};
  return exchangeZrgTimes(1, frame, awaitedCommand, options);
}

ZrgReply sendZrg(ZrgCommand command, Bytes data, const ZrgOptions& options) {
  PollerHandOff handOff{options.delay};
  ZrgReply reply = exchangeZrg(command, data, options);
  if (reply.ok() && !options.sendOnly) reply.code = statusResult(reply.frame());
  if (reply.code == kMoreFrames) handOff.endAfterNextCommand();
  return reply;
}

int CollectedData::copyTo(OutBuffer out) const {
  if (code == kOk && out.store(bytes)) return kOk;
  // A reply that is no success hands out none of its data.
  out.setLength(0);
  return code == kOk ? kBufferTooSmall.zrg : code;
}

CollectedData sendZrgCollecting(ZrgCommand command, Bytes data) {
  FrameSeries frames{command, data, kContinuationPatience};
  if (const int failure = frames.failure()) return {failure};

  CollectedData collected{statusResult(frames.frame())};
  bool fits = collected.bytes.append(frames.frame().data());
  while (fits && collected.code == kMoreFrames) {
    frames.next();
    if (frames.fellSilent()) {
      // A frame said that more follow, and none came: the reply did not reach its end.
      NVK_LOG("The reader's reply broke off before its last frame\n");
      collected.code = kFailed;
    } else if (!frames.reply().ok()) {
      collected.code = frames.reply().code;
    } else {
      collected.code = statusResult(frames.frame());
      fits = collected.bytes.append(frames.frame().data());
    }
  }
  if (!fits) {
    frames.skipRest();
    collected.code = kBufferTooSmall.zrg;
  }
  return collected;
}

UxaReply exchangeUxa(Bytes command, const UxaOptions& options) {
  return exchangeIn(kUxaManner, command, options);
}

UxaReply exchangeEjk(Bytes command, const UxaOptions& options) {
  return exchangeIn(kEjkManner, command, options);
}

UxaReply exchangeFirmware(Bytes command, const UxaOptions& options) {
  return exchangeIn(kFirmwareManner, command, options);
}

UxaReply sendUxa(Bytes command, const UxaOptions& options) {
  const PollerHandOff handOff;
  return exchangeUxa(command, options);
}

UxaReply sendEjk(Bytes command, const UxaOptions& options) {
  const PollerHandOff handOff;
  return exchangeEjk(command, options);
}

UxaReply sendUxaByteCommand(Bytes command, size_t capacity) {
  const PollerHandOff handOff;
  return exchangeIn(kByteCommandManner, command, {.capacity = capacity});
}

int exchangeUxaForAck(Bytes command) {
  return exchangeUxa(command, {.capacity = kShortReply}).acknowledgement(Nak::kThreeBytesOrMore);
}

int writeUxa(Bytes command) {
  if (s_husb == nullptr) return kNotConnected.uxa;
  if (const int refusal = checkCommandSize(command, kMostUxaByteCommand)) return refusal;
  if (isCameraWaiting()) return kCameraBusy;

  const Payload frame = uxaFrame(command);
  tapSent(frame);
  ReplyBytes unused;
  const int written = roundTrip(frame, unused, {ReplyForm::kNone});
  NVK_LOG("cmd sent:%d.\n", written);
  return written > 0 ? kOk : kFailed;
}

Received readZrgFrame(Millis timeout, int flags, size_t capacity) {
  const auto read = [flags](UsbSlot* slot, uint8_t* out, int* length, int timeoutMs) {
    return ReadZRGUsb(slot, out, length, timeoutMs, flags);
  };
  return receive(capacity, timeout, read, [](int result) {
    if (result == kReadTimedOut) return Received::Outcome::kNothing;
    return result == 0 ? Received::Outcome::kInterrupted : Received::Outcome::kTooLong;
  });
}

Received readUxaFrame(Millis timeout, size_t capacity) {
  return receive(capacity, timeout, ReadUXAUsb, alwaysNothing);
}

Received readFrame(Millis timeout, size_t capacity) {
  return readsZrgReports() ? readZrgFrame(timeout, kDeliverNotices, capacity)
                           : readUxaFrame(timeout, capacity);
}

Received readPushedFrame(Millis timeout, size_t capacity) {
  return receive(capacity, timeout, ReadDataUsb, alwaysNothing, kPieceSize);
}

}  // namespace nvk

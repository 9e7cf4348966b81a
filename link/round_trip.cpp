#include "link/round_trip.h"

#include "link/callbacks.h"
#include "link/flags.h"
#include "link/frame_walk.h"
#include "link/pin_inbox.h"
#include "link/poslog.h"
#include "link/read_ending.h"
#include "link/usb_slot.h"
#include "support/hex.h"

uint8_t s_cmd[4096];
int s_cmd_Len;
uint8_t s_fwcmd[10000];
int s_fwcmd_Len;

namespace nvk {
namespace {

constexpr Millis kConnectTimeout = 1000ms;
constexpr Millis kFirmwareTimeout = 60s;

/// The readers for which a write of no bytes is a failure.
constexpr ReaderSet kStrictWriters =
    ReaderSet::range(NVK_DEVICE_DULVEX_I_V, NVK_DEVICE_VAQ2_5) - NVK_DEVICE_DULVEX_I_V_TTK;

/// The UXA commands whose data are a secret: the verification, and the loading of a data key.
constexpr std::array kSecretCommands{"78 4D 01"_hex, "78 46 F3"_hex};

/// The name of the secret command that the frame carries; empty for any other frame.
Bytes secretCommandOf(Bytes frame) {
  const Bytes data = uxaData(frame).value_or(Bytes{});
  for (const Bytes command : kSecretCommands) {
    if (startsWith(data, command)) return command;
  }
  return {};
}

/// Of a command with a secret, the log gets no more than its name.
Bytes loggablePart(Bytes frame) {
  const Bytes secret = secretCommandOf(frame);
  return secret.empty() ? frame : frame.first(kUxaHeaderSize + secret.size());
}

/// What stands in the send tap's copy for each byte of a secret, as for a PIN.
constexpr uint8_t kHiddenByte = '*';

/// A secret command as the send tap may see it: with its name and its length, and with check
/// values of its own, since the real ones would betray the secret.
Payload withHiddenSecret(Bytes frame, Bytes secretCommand) {
  Payload shown{secretCommand};
  for (size_t hidden = secretCommand.size(); hidden < uxaData(frame)->size(); ++hidden) {
    shown.u8(kHiddenByte);
  }
  return uxaFrame(shown);
}

int replyTimeoutMs(const UsbSlot& slot, const RoundTrip& trip) {
  Millis timeout = trip.timeout.value_or(slot.timeout.get());
  if (set1secTimeout) timeout = kConnectTimeout;
  if (trip.form == ReplyForm::kFirmware) timeout = kFirmwareTimeout;
  return static_cast<int>(std::clamp<Millis::rep>(timeout.count(), 0, INT32_MAX));
}

/// Reads one frame in the manner of `form`, which is not kNone.
int readIn(ReplyForm form, UsbSlot& slot, OutBuffer frame, int timeoutMs, int flags) {
  uint8_t* const out = frame.room().data();
  int length = lengthOf(frame.room());
  int result = 0;
  if (form == ReplyForm::kZrg) {
    result = ReadZRGUsb(&slot, out, &length, timeoutMs, flags);
  } else if (form == ReplyForm::kUxa && RK9PassThroughModeOn) {
    result = ReadZRGUsb(&slot, out, &length, timeoutMs, flags | kAwaitsUxaFrame);
  } else if (form == ReplyForm::kEjk) {
    result = ReadEJKUsb(&slot, out, &length, timeoutMs);
  } else {
    result = readUxaReply(&slot, {out, &length}, Millis{timeoutMs}, flags);
  }
  frame.setLength(length);
  return result;
}

int readReply(UsbSlot& slot, OutBuffer reply, const RoundTrip& trip) {
  const int result = readIn(trip.form, slot, reply, replyTimeoutMs(slot, trip), trip.flags);
  if (result <= 0) NVK_LOG("Fail to Read\n");
  return result;
}

/// How the frames that the current reader sends are read, for a command that reads none.
ReplyForm formOfWaitingFrames(ReplyForm form) {
  if (form != ReplyForm::kNone) return form;
  if (readsZrgReports()) return ReplyForm::kZrg;
  return currentReaderIs(kEjkReaders) ? ReplyForm::kEjk : ReplyForm::kUxa;
}

/// A reader that keeps talking cannot hold a command back for longer than this, however many
/// frames it sends meanwhile.
constexpr Millis kLongestDrain = 100ms;

/// Reads, without waiting, the frames that are on the link before a command goes out, until none
/// is left: none of them can be its reply. Each goes where it would during a reply read, except
/// that none is taken as a reply. That includes what an earlier read held back, frames that came
/// behind its own: a UXA read that takes one of them for its own holds back the rest again. A
/// chip transaction's thread listens to the link all along, and what is waiting is its own.
void dropWaitingFrames(UsbSlot& slot, const RoundTrip& trip) {
  if (s_stopThread) return;
  const ReplyForm form = formOfWaitingFrames(trip.form);
  const int flags = lowByte(trip.flags) | kAwaitsNothing;
  for (const Deadline drain{kLongestDrain}; !drain.passed();) {
    const uint32_t reportsBefore = slot.reportsRead;
    const bool tookHeldBack = slot.heldBackSize > 0;
    ReplyBytes waiting;
    int length = static_cast<int>(ReplyBytes::kCapacity);
    const int result = readIn(form, slot, {waiting.room().data(), &length}, 0, flags);
    // Nothing waits any more.
    if (slot.reportsRead == reportsBefore && !tookHeldBack) return noteNothingWaits();
    // Else the frames were met, or one broke off: what follows may still wait.
    if (result <= kReadTimedOut || length <= 0 || length > lengthOf(waiting.room())) continue;
    // A UXA or EJK frame: those reads give back every frame that is no notice of theirs.
    logDroppedFrame(withoutPadding(waiting.room().first(length)));
  }
  // A reader that kept talking for the whole drain: what is still held back came before the
  // command, and is no reply of it. Only a UXA read holds back again, and only frames that are no
  // card event, so nothing that has a place of its own is lost.
  if (slot.heldBackSize == 0) return;
  logDroppedFrame(Bytes{slot.heldBack}.first(slot.heldBackSize));
  slot.heldBackSize = 0;
}

/// The command whose reply the trip reads, or for one that reads none, the command that it sends.
uint8_t commandOfTrip(Bytes frame, const RoundTrip& trip) {
  return trip.form == ReplyForm::kNone ? commandOfFrame(frame) : highByte(trip.flags);
}

void logWriteFailure(ReplyForm form) {
  switch (form) {
    case ReplyForm::kZrg: return NVK_LOG("Fail to Write 2\n");
    case ReplyForm::kEjk: return NVK_LOG("Fail to Write 3\n");
    default: return NVK_LOG("Fail to Write 1\n");
  }
}

void store(MutableBytes buffer, int& length, Bytes frame) {
  const size_t previous = std::min(static_cast<size_t>(length), buffer.size());
  std::ranges::fill(buffer.first(previous), 0);
  length = copyCut(buffer, frame);
}

/// Keeps a secret in s_cmd for no longer than its exchange, on every way out of it.
class [[nodiscard]] SecretFrameScope {
 public:
  explicit SecretFrameScope(Bytes frame) : isSecret_(!secretCommandOf(frame).empty()) {}
  SecretFrameScope(const SecretFrameScope&) = delete;
  SecretFrameScope& operator=(const SecretFrameScope&) = delete;
  ~SecretFrameScope() {
    if (isSecret_) store(s_cmd, s_cmd_Len, {});
  }

 private:
  bool isSecret_;
};

}  // namespace

int writeAndRead(UsbSlot* slot, Bytes frame, OutBuffer reply, const RoundTrip& trip) {
  if (!reply.valid()) return kTransportError;
  const int written = WriteUsb(slot, frame.data(), lengthOf(frame));
  const bool strict = trip.form == ReplyForm::kZrg || trip.form == ReplyForm::kUxa;
  if (written < 0) logWriteFailure(trip.form);
  if (written < 0 || trip.form == ReplyForm::kNone ||
      (written == 0 && strict && currentReaderIs(kStrictWriters))) {
    reply.setLength(0);
    return written;
  }
  return readReply(*slot, reply, trip);
}

void storeFrame(Bytes frame, bool isFirmware) {
  if (isFirmware) {
    store(s_fwcmd, s_fwcmd_Len, frame);
  } else {
    store(s_cmd, s_cmd_Len, frame);
  }
}

void tapSent(Bytes frame) {
  const Bytes secret = secretCommandOf(frame);
  if (secret.empty()) return pSendCallBack_log(frame.data(), lengthOf(frame));
  const Payload shown = withHiddenSecret(frame, secret);
  pSendCallBack_log(shown.data(), lengthOf(shown));
}

bool admit(Bytes frame, bool isCompleteStep) {
  tapSent(frame);
  if (s_stopThread && !s_cmd_flag && !isCompleteStep) return false;
  logFrameSent(loggablePart(frame));
  return true;
}

namespace {

int notSentAfterCancel() {
  NVK_LOG("A command was not sent: a cancel under way ends its wait\n");
  return 0;
}

}  // namespace

bool refusesNestedRead() {
  if (!mutex_m.heldByThisThread()) return false;
  NVK_LOG("A command was refused: it came from a callback that runs during a read\n");
  return true;
}

int roundTrip(Bytes frame, ReplyBytes& reply, const RoundTrip& trip) {
  reply.clear();
  if (trip.form != ReplyForm::kNone && !trip.linkHeld && refusesNestedRead()) {
    return kTransportError;
  }

  // The reply to a start, or to any command whose reply comes under a read's command, is not to be
  // sent while what an ended read still sends is dropped. A UXA or EJK reply names no command.
  if (readsZrgReports()) {
    awaitEndOfReadWindow(commandOfTrip(frame, trip));
  } else {
    // A UXA reader's cancel holds no link: what it has overtaken ends at it, though the cancel is
    // over by the end of the window.
    if (isEndedByCancel(trip.flags)) return notSentAfterCancel();
    awaitEndOfUxaReadWindow();
  }
  const LinkLock lock;
  UsbSlot* const slot = s_husb;
  if (!isUsable(slot)) return kTransportError;
  // Its reader went away while it paused: the one that has come since would take a cancel of
  // nothing for its own, and the answer could be another command's.
  if (isLinkReplaced()) {
    NVK_LOG("A command was not sent: the link that it was meant for was lost during its pause\n");
    return kTransportError;
  }
  // A cancel that came while this waited for the link would end the wait at once, and the reader
  // would be left with a request that nobody waits for.
  if (isEndedByCancel(trip.flags)) return notSentAfterCancel();
  if (trip.form != ReplyForm::kNone) collectPinFrames();
  dropWaitingFrames(*slot, trip);
  const SecretFrameScope secret{frame};
  storeFrame(frame, trip.form == ReplyForm::kFirmware);

  int length = static_cast<int>(std::min(trip.room, ReplyBytes::kCapacity));
  const int result = writeAndRead(slot, frame, {reply.room().data(), &length}, trip);
  if (result > kReadTimedOut) {
    const Bytes assembled = reply.room().first(length);
    const auto trim = trip.form == ReplyForm::kEjk ? ejkWithoutPadding : withoutPadding;
    reply.resize(trim(assembled).size());
  }
  return result;
}

void logDroppedFrame(Bytes frame) {
  const ZrgFrame zrg{frame};
  if (zrg.hasMagic() || zrg.hasProtocol3Magic()) {
    NVK_LOG("A frame that answers no command under way was dropped: command %02X, status %02X\n",
            zrg.command(), zrg.status());
  } else if (const std::optional<Bytes> data = uxaData(frame); data && !data->empty()) {
    NVK_LOG("A frame that answers no command under way was dropped: status %02X, %zu bytes\n",
            data->front(), data->size());
  } else {
    NVK_LOG("A frame that answers no command under way was dropped: %zu bytes, the first %02X\n",
            frame.size(), byteAt(frame, 0));
  }
}

void announceReply(Bytes reply) {
  logFrameRead(reply);
  pReadCallBack_log(reply.data(), lengthOf(reply));
}

}  // namespace nvk

// Talking to the current reader. Everything here takes mutex_m by itself.
//
// A send...() is an exchange...() inside a PollerHandOff. Both write one command and read its
// reply.
#pragma once

#include <optional>

#include "link/replies.h"
#include "link/scopes.h"

namespace nvk {

/// Read flags: the reader's display frames and PIN results are delivered, or dropped, meanwhile.
constexpr int kDeliverNotices = 0;
constexpr int kDropNotices = NVK_READ_DROP_DISPLAY | NVK_READ_DROP_PIN_RESULTS;

/// The capacity that operations with a short reply allow.
constexpr size_t kShortReply = 1024;

// ---- ZRG

struct ZrgOptions {
  int flags = kDropNotices;
  std::optional<Millis> timeout = {};  ///< In place of the reader's reply timeout.
  size_t capacity = kLongestFrame;     ///< A longer reply gives 13.
  Millis delay = 0ms;                  ///< sendZrg() only: see PollerHandOff.
  bool sendOnly = false;               ///< Read no reply: the code is 0 once the frame is written.
  bool endsAtCancel = false;           ///< The cancel of a chip transaction ends the wait, with 10.
  bool takesAckOrNak = false;          ///< A frame that begins with ACK or NAK is the reply.
  /// The caller holds the link with a LinkLock of its own (LinkLock::isOwn()), and keeps it past
  /// the reply for what must be done before another command can go out.
  bool linkHeld = false;
  /// A command of the scan or photo that waits for its result, which any other command would meet.
  bool ofTheCamera = false;
};

/// What DoZRGCMD_str does. While a scan or a photo waits for its result, a command that is not the
/// camera's own is refused with 165: the reader answers both with frames of one command, and the
/// result would be taken for its reply. The code is 0 whatever the reply's status, and also when
/// none came.
ZrgReply exchangeZrg(ZrgCommand command, Bytes data = {}, const ZrgOptions& options = {});

/// What sendZRGCommand does. The code is the reply's status, or 10 when it has none.
ZrgReply sendZrg(ZrgCommand command, Bytes data = {}, const ZrgOptions& options = {});

/// The data of a reply and of its continuation frames, joined.
struct CollectedData {
  int code = kOk;
  ByteBuffer<kLongestFrame - kZrgHeaderSize - 1> bytes = {};

  /// The result is `code`, or 146 with the length 0 when the data do not fit.
  int copyTo(OutBuffer out) const;
};

/// Sends a command whose reply may go on in further frames. The code is the last frame's status.
/// A reply that goes on past sdkWaitTime gives 10.
CollectedData sendZrgCollecting(ZrgCommand command, Bytes data = {});

// ---- UXA and EJK

struct UxaOptions {
  std::optional<Millis> timeout = {};  ///< In place of the reader's reply timeout.
  size_t capacity = kLongestFrame;     ///< Longer reply data give 22.
  bool endsAtCancel = false;           ///< The cancel of a chip transaction ends the wait, with 10.
  bool endsAtSwipeCancel = false;      ///< The cancel of a swipe ends the wait, with 10.
  bool linkHeld = false;               ///< As ZrgOptions::linkHeld.
};

/// What DoUXACMD_str, DoEJKCMD_str and DoFWCMD_str do; 165 while a scan or a photo waits.
UxaReply exchangeUxa(Bytes command, const UxaOptions& options = {});
UxaReply exchangeEjk(Bytes command, const UxaOptions& options = {});
UxaReply exchangeFirmware(Bytes command, const UxaOptions& options = {});

UxaReply sendUxa(Bytes command, const UxaOptions& options = {});
UxaReply sendEjk(Bytes command, const UxaOptions& options = {});

/// What DoCMD_str_noback does: no hand-off, and the reply must be ACK.
int exchangeUxaForAck(Bytes command);

/// How DoCMD_data_noback sends: through device_SendDataCommand, and so behind its checks.
UxaReply sendByteCommand(const uint8_t* data, int length);
inline UxaReply sendByteCommand(Bytes command) {
  return sendByteCommand(command.data(), lengthOf(command));
}

/// What DoCMD_data_justSend does: no reply is read, and a chip transaction does not refuse it.
int writeUxa(Bytes command);

/// Whether a scan or a photo waits for its result, which any read of the link but the camera's
/// own would meet: the reader answers every command with a frame of the camera's command, which
/// cannot be told from the result. Logs the refusal of the caller.
bool isCameraWaiting();

// ---- Listening. The reader's notices are delivered meanwhile, with mutex_m held.

Received readZrgFrame(Millis timeout, int flags, size_t capacity = kLongestFrame);
Received readUxaFrame(Millis timeout, size_t capacity = kLongestFrame);

/// What DoCMD_data_justRead does: one of the two above, as the current reader and its mode ask.
Received readFrame(Millis timeout, size_t capacity = kLongestFrame);

/// What ReadDataUsb does: any frame, notices too, and nothing as soon as a command wants the link.
Received readPushedFrame(Millis timeout, size_t capacity = kLongestFrame);

}  // namespace nvk

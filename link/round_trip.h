// The core that all exchanges share. The other folders use link/exchange.h.
#pragma once

#include <optional>

#include "link/exchange.h"
#include "link/flags.h"

namespace nvk {

enum class ReplyForm { kZrg, kUxa, kEjk, kFirmware, kNone };

struct RoundTrip {
  ReplyForm form;
  int flags = 0;
  std::optional<Millis> timeout = {};
  size_t room = kLongestFrame;  ///< How much is read at most.
  /// The caller holds the link with a LinkLock of its own (LinkLock::isOwn()), so the reply is
  /// read although this thread held the link before the trip.
  bool linkHeld = false;
};

/// Whether what the current reader sends, in its present mode, comes with the ZRG markers.
inline bool readsZrgReports() { return !currentReaderIs(kUxaSide) || RK9PassThroughModeOn; }

/// What ReadUXAUsb does. A wait that a cancel named in `flags` ends gives 0 then.
int readUxaReply(UsbSlot* slot, OutBuffer out, Millis timeout, int flags);

/// Writes a frame and reads the reply, taking no lock. Returns -1 when the write fails, else the
/// read's result.
int writeAndRead(UsbSlot* slot, Bytes frame, OutBuffer reply, const RoundTrip& trip);

/// Puts a frame into s_cmd, or s_fwcmd for a firmware frame. The caller holds mutex_m.
void storeFrame(Bytes frame, bool isFirmware);

/// Shows a frame to the send tap, without the secret that it may carry.
void tapSent(Bytes frame);

/// Shows a frame to the send tap and, unless a chip transaction holds the link, to the log.
/// Returns whether it may go out.
bool admit(Bytes frame, bool isCompleteStep = false);

/// Whether the caller is a callback that runs during a read. It must not read: it would take the
/// reply that its own thread is waiting for further up.
bool refusesNestedRead();

/// writeAndRead() on the current reader under mutex_m. `reply` gets the frame without its padding;
/// it stays empty when no whole frame came. When a cancel that `trip.flags` name is already under
/// way once the link is had, nothing is written, and the result is 0 as for a wait that it ends.
int roundTrip(Bytes frame, ReplyBytes& reply, const RoundTrip& trip);

/// Logs the command and status of a frame that was read and is dropped: one that came when no
/// command that it can answer was under way.
void logDroppedFrame(Bytes frame);

/// Shows a reply to the log and the read tap.
void announceReply(Bytes reply);

/// One send of a finished frame in the ZRG manner. The code is 0, 10, 13 or 150.
ZrgReply exchangeZrgFrame(Bytes frame, uint8_t awaitedCommand, const ZrgOptions& options);

/// What device_SendDataCommand does with a UXA command.
UxaReply sendUxaByteCommand(Bytes command, size_t capacity);

}  // namespace nvk

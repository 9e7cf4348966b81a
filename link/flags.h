// The process-wide flags and settings that more than one folder looks at.
#pragma once

#include <atomic>

#include "support/clock.h"
#include "support/flag.h"

namespace nvk {

// ---- Work under way. A start raises these with a FlagScope and moves that into its worker.

inline Flag isMSRBusy;  ///< A swipe, contactless or unified read.
/// The same read until its last callback has returned; and a chip start, which a swipe may answer,
/// from before it goes out until it has been answered, or until the swipe's callback has returned.
/// A chip sale may start from that callback, on its own thread (FlagScope::endAfter()).
inline Flag cardReadHoldsReader;
inline Flag isPINBusy;     ///< A PIN-pad entry.
inline Flag isCMRBusy;     ///< A scan or a photo.
inline Flag s_stopThread;  ///< A chip transaction; lowering it stops the EMV thread.
/// A UXA-framed reader's chip start, from before it goes out until its answer or its wait's end: a
/// close tells the reader to stop it, as it does the transaction's thread.
inline Flag chipStartAtReader;

// ---- A ZRG reply wait ends when an operation that waits is also to be cancelled.

inline Flag startCTLSTransaction;
inline std::atomic<bool> cancelCTLSTransaction;
inline Flag startMSRTransaction;
inline std::atomic<bool> cancelMSRTransaction;
inline Flag startCameraFunction;
inline std::atomic<bool> cancelCameraFunction;
inline std::atomic<bool> cancelPINEntry;  ///< Pairs with isPINBusy.

/// A read flag, above the public ones and the awaited command: that wait ends at isCancelCmd.
constexpr int kEndAtChipCancel = 1 << 16;
/// A read flag: a frame that begins with ACK or NAK, as a TZ9120 may answer, is the reply.
constexpr int kTakesAckOrNak = 1 << 17;
/// A read flag: that wait ends at cancelMSRTransaction, as a polled swipe's does.
constexpr int kEndAtSwipeCancel = 1 << 18;
/// A read flag: no frame is a reply. Each goes where it would during any other read, as before a
/// command nothing on the link can be its reply.
constexpr int kAwaitsNothing = 1 << 19;
/// A read flag: the auto-poll thread reads. What is no notice is its own to make a card of, and a
/// prompt of the chip kernel only introduces what follows it in the same reports.
constexpr int kAutoPollRead = 1 << 20;
/// A read flag: the read awaits a further frame of a reply in several, which need not name the
/// command. Any frame is that, except one that a reader pushes of its own accord under another.
constexpr int kFurtherFrame = 1 << 22;
/// A read flag: the read awaits the reply of a pad behind the reader, a UXA frame. A frame in the
/// ZRG framing is the reader's own.
constexpr int kAwaitsUxaFrame = 1 << 23;

// ---- What may use the link during a chip transaction.

inline Flag s_cmd_flag;     ///< An answer to a cardholder request, or a cancel, is being sent.
inline Flag startComplete;  ///< The application's complete step is being sent to a TZ9120.
inline Flag isCancelCmd;    ///< The cancel of a chip or unified transaction is under way.

/// Whether a cancel that the read's flags name has come. Only the wait that asked for it ends
/// then, and not the cancel's own exchange behind it.
inline bool isEndedByCancel(int flags) {
  return ((flags & kEndAtChipCancel) != 0 && isCancelCmd) ||
         ((flags & kEndAtSwipeCancel) != 0 && cancelMSRTransaction);
}

/// How many cancels of a card wait have yet to be answered.
inline std::atomic<int> cardWaitCancels;

/// A start waits while this holds: the reader would take that cancel for its own.
inline bool isCancelUnderWay() { return isCancelCmd || cardWaitCancels > 0; }

// ---- The current reader and its modes.

inline std::atomic<int> s_device_type;
inline std::atomic<int> s_device_gen{2};
inline std::atomic<int> s_device_alt;
inline std::atomic<bool> isTZ7190;
inline std::atomic<bool> isTZ2150;
inline std::atomic<bool> AutoPollOn;
inline std::atomic<bool> BurstModeOn;
inline std::atomic<bool> PassThroughModeOn;     ///< To the chip card.
inline std::atomic<bool> RK9PassThroughModeOn;  ///< To the PIN pad behind a VAQ2 reader.
inline std::atomic<bool> extLCDMessage;         ///< Prompts are shown outside the reader.
inline std::atomic<bool> fwInitialized;         ///< An update runs, or the reader is in its loader.
inline std::atomic<int> fwDeviceType;           ///< The type that was put into its loader.

// ---- The link.

inline std::atomic<bool> deviceInitialized;
inline std::atomic<bool> s_is_Connected;  ///< As deviceInitialized, but lowered as a close begins.
inline std::atomic<bool> unplugged;       ///< From a removal until a reader is open again.
inline Flag set1secTimeout;               ///< Exchanges wait one second, whatever else is set.
inline std::atomic<int> s_FM_error_code;  ///< The last error that a reader reported.

// ---- Settings.

inline std::atomic<int> sdkWaitTime{300};  ///< Seconds that a transaction waits for the cardholder.
inline std::atomic<int> defaultTimeout{3000};          ///< Milliseconds that a command waits.
inline std::atomic<int> defaultZrgUsbReadTimeout{10};  ///< Milliseconds of one read slice.
inline std::atomic<int> defaultZrgUsbReadDelay{3};     ///< Milliseconds between two slices.
inline std::atomic<bool> cancelMode;                   ///< The ZRG cancel carries the byte 01.

inline Millis cardholderWait() { return Seconds{sdkWaitTime.load()}; }

/// Notes a reader's error code and returns it.
inline int readerError(int code) { return s_FM_error_code = code; }

}  // namespace nvk

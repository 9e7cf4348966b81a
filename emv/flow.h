// What the starts, the steps, the answers and the listening thread of a transaction share.
#pragma once

#include <atomic>

#include "emv/cardholder_request.h"
#include "link/exchange.h"
#include "link/reader_set.h"
#include "support/hex.h"

namespace nvk::emv {

// The readers by the dialect in which they run a transaction. The Halvard Pro and the TZ9120 have
// one each to themselves.
constexpr ReaderSet kUxaDialect = kTessoly | kTindral | kRkPads;
constexpr ReaderSet kTz2140Dialect = kTz2140 | kDulvexIV;
constexpr ReaderSet kZrgDialects = kTz2140Dialect | kVaq2;
constexpr ReaderSet kChipReaders = kUxaDialect | kHalvard | kZrgDialects | kTz9120;

// The readers that run none.
constexpr ReaderSet kSwipeOnlyReaders = kDulvex | kSolvi;
constexpr ReaderSet kTapOnlyReaders = kBramway | kQuibb;
constexpr ReaderSet kChiplessReaders = kSwipeOnlyReaders | kTapOnlyReaders;

/// Tells a UXA kernel reader or a Halvard Pro to stop a transaction that the library has given up,
/// inside a ReadEnding: what the reader still sends of it in the window after the stop's answer is
/// dropped by whichever command meets it.
void stopUxaKernelWork();

/// The most that the command of a step or an answer may have.
constexpr size_t kLongestStepCommand = 1024;

/// The longest timeout in seconds that fits a command.
constexpr int kLongestStepTimeout = 0xFFFF;

// What the last start was given, for the authenticate step.
inline std::atomic<int> s_forceOnline{1};
inline std::atomic<int> s_emv_timeout{30};

/// The reader waits for the cardholder, so silence is to be expected.
inline std::atomic<bool> emvCallbackWaiting;

/// What parserEMVCallback does. Returns the frames of blinkAtFirstPrompt(), which come next.
Payload passOnRequest(Bytes frame, RequestForm form);

/// emv_clearBuffer, ended at the latest when it would end against a silent reader: the drain of a
/// cancel, which is to end in its time whatever the reader sends. What comes after it within the
/// ended sale's window is dropped as the window says.
void clearBufferWithinItsFirstWait();

/// Sends a start or a step in the UXA dialect. Any reply but a NAK takes it on.
inline int offerUxaStep(Bytes command, const UxaOptions& options) {
  const UxaReply reply = exchangeUxa(command, options);
  return reply.isNak() ? reply.acknowledgement() : reply.code;
}

}  // namespace nvk::emv

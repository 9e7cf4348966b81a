// The two ways of waiting for a swipe.
#pragma once

#include "transactions/card_read/card_wait.h"

namespace nvk {

constexpr ReaderSet kZrgSwipeReaders = kZrgReaders - kBramway - kQuibb;
/// The UXA readers whose swipe the library polls for.
constexpr ReaderSet kPolledSwipeReaders = kTessoly | kHalvard;
constexpr ReaderSet kSwipeReaders = kPolledSwipeReaders | kZrgSwipeReaders;

/// A ZRG reader holds its reply back until a card is read.
void threadProc_Read_MSR(CardRead& read, int readerType);

/// What a swipe on a UXA reader holds, from its start to the return of its callback.
struct PolledSwipe {
  int readerType;
  Millis timeout;
  LinkWatch link;
  FlagScope busy;
  ReadTimeoutScope replyWait;
  FlagScope holdsReader{cardReadHoldsReader};
};

/// A UXA reader is asked for its stripe buffer until that holds a card.
void threadProc_Read_MSR(PolledSwipe& swipe);

/// Ends a swipe on a UXA reader, which the cancel and the swipe's own timeout share: a Tessoly is
/// told to stop reading, after `pause`, and what the reader still sends of the swipe is dropped
/// (ReadEnding).
void endPolledSwipe(int readerType, Millis pause);

/// What msr_readMSRData does, in a wait for the reply that the swipe's cancel ends.
int pollStripe(OutBuffer out);

}  // namespace nvk

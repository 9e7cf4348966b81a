// Waiting for a card on a ZRG reader: what the unified, contactless and swipe threads share.
#pragma once

#include <initializer_list>
#include <optional>

#include "link/callbacks.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "norvik/parsers.h"
#include "support/worker.h"
#include "transactions/card_read/start_request.h"

namespace nvk {

/// Gives `fill` a cleared record and delivers that with the event it returns.
/// Not inlined, so that the record takes stack only while it is needed.
[[gnu::noinline]] void deliverCard(auto fill) {
  CardData record;
  resetMSRData(&record);
  const CardDataEvent event = fill(record);
  deliverCardData(event, record);
}

/// The same, as the last event of a read that `holdsReader` stands for: another thread's chip start
/// is refused until the callback has returned, and one from the callback runs.
[[gnu::noinline]] void deliverLastCard(FlagScope& holdsReader, auto fill) {
  CardData record;
  resetMSRData(&record);
  const CardDataEvent event = fill(record);
  holdsReader.endAfter([&] { deliverCardData(event, record); });
}

/// Delivers an event with a cleared record.
void deliverCardEvent(CardDataEvent event);

/// A card that the reply to a start brought. Until it has been delivered, as the last event of a
/// read of its own, other threads' reads and chip starts are refused as during a read, so that it
/// cannot reach a sale that started after it.
class AnsweredCard {
 public:
  /// `holdsReader` was raised before the start went out (holdForAnswer()).
  AnsweredCard(FlagScope holdsReader, Bytes data) : holdsReader_(std::move(holdsReader)) {
    data_.append(data);
  }

  void deliver();

 private:
  ReplyBytes data_;
  FlagScope busy_{isMSRBusy};
  FlagScope holdsReader_;
};

/// Raised by a start that a card may answer, before it goes out, and held until the reply has been
/// judged: no other thread's start can come between the reply and the card's delivery, however soon
/// after the link is free it asks.
inline FlagScope holdForAnswer() { return FlagScope{cardReadHoldsReader}; }

/// Delivers CARD_EVENT_READER_STATUS with the frame's status and data.
void deliverStatus(ZrgFrame frame);

/// The two flags that end a reply wait when both are up.
struct CancelPair {
  Flag& waiting;
  std::atomic<bool>& cancelled;
};

constexpr CancelPair kCtlsCancel{startCTLSTransaction, cancelCTLSTransaction};
constexpr CancelPair kSwipeCancel{startMSRTransaction, cancelMSRTransaction};

/// How a wait ended.
struct WaitEnd {
  ReplyBytes bytes = {};  ///< The last frame; empty when none came.
  bool cancelled = false;
  bool late = false;  ///< The library's own time was up.

  ZrgFrame frame() const { return ZrgFrame{bytes}; }

  /// The event when the frame is not to be judged at all: a timeout, a cancel, or no frame.
  std::optional<CardDataEvent> withoutResult() const;

  /// Whether the reader ended the wait with a status of its own, which is then the last event.
  bool isReaderStatus() const;
};

/// One read, from its start to the return of its last callback. The start constructs it and moves
/// it into the worker.
class CardRead {
 public:
  CardRead(const StartRequest& request, CancelPair cancel);

  /// Sends the request and waits for its reply. The reader's reports of its progress with a card
  /// are delivered, and the wait goes on behind them. Nothing when the link is lost without a
  /// reply: no event follows then.
  std::optional<WaitEnd> awaitReply(int flags);

  /// Sends the request and listens until a frame ends the wait; what the reader reports of its
  /// progress meanwhile is delivered. Nothing when the link is lost: no event follows then.
  std::optional<WaitEnd> awaitResult(int startFlags, int listenFlags);

  /// Delivers the last event; `judge` gets a cleared record when there is a frame to judge.
  /// A chip sale may start from its callback (deliverLastCard()).
  void finish(const WaitEnd& end, auto judge) {
    deliverLastCard(holdsReader_, [&](CardData& record) {
      const std::optional<CardDataEvent> early = end.withoutResult();
      const CardDataEvent event = early ? *early : judge(end.frame(), record);
      handOff_.end();
      return event;
    });
  }

  /// Delivers the reader's status as the last event, in the same way.
  void finishOnStatus(ZrgFrame frame);

  /// Delivers an event with a cleared record as the last event, in the same way.
  void finishWith(CardDataEvent event);

  bool isCancelled() const { return cancel_.cancelled; }
  bool isLinkLost() const { return link_.isLost(); }

  /// Runs `last` as the read's last act, in place of an event: as its callback would, it may
  /// start a chip sale, and the next read waits until it has returned.
  void endWith(auto last) {
    handOff_.end();
    holdsReader_.endAfter(last);
  }

 private:
  ZrgReply sendRequest(int flags);
  Received listen(int flags);
  /// Listens, from the reply to the request on, until a frame ends the wait.
  std::optional<WaitEnd> listenPast(const ZrgReply& reply, const Deadline& deadline,
                                    int listenFlags);
  /// The wait ended without the reader's last word: it is told to stop (stopReaderWork()).
  void stopAtReader();
  WaitEnd stoppedAtReader(WaitEnd end);

  StartRequest request_;
  CancelPair cancel_;
  Millis wait_ = cardholderWait();
  LinkWatch link_;
  FlagScope busy_;
  FlagScope holdsReader_{cardReadHoldsReader};
  PollerHandOff handOff_;
};

/// Runs a read's worker. Returns 0, or 10 after telling the console that `operation` has no thread.
int startRead(const char* operation, auto worker) {
  const int error = startWorker(std::move(worker));
  if (error == 0) return kOk;
  printWorkerFailure(operation, error);
  return kFailed;
}

/// Holds the next start back until the reader has had this cancel; see isCancelUnderWay().
class [[nodiscard]] CardCancelScope {
 public:
  CardCancelScope() { ++cardWaitCancels; }
  CardCancelScope(const CardCancelScope&) = delete;
  ~CardCancelScope() { --cardWaitCancels; }
};

/// Ends the card wait, of whichever kind it is, and tells the reader. The result is the exchange's
/// failure or the reader's status, and `unanswered` when the reader says nothing. The link is held
/// from the cancel's command to the end of what the cancelled start still sends, and the flags of
/// `endWithTheLink`, which the caller raised for the cancel, come down before it is let go.
int cancelCardWait(int unanswered, std::initializer_list<FlagScope*> endWithTheLink = {});

/// Tells the reader to stop whatever read or transaction it may still be at work on, which the
/// library has given up, and marks the link so that nothing of it reaches a later one (ReadEnding).
void stopReaderWork();

/// How long the library waits for the reader to answer a stop of its own: it answers at once, and
/// the caller is waiting for the end of the read.
constexpr Millis kOwnStopWait = 1000ms;

/// Runs a cancel with cancelMode set to `mode` for that long; 5 for a mode other than 0 and 1.
int cancelInMode(int mode, int (*cancel)());

}  // namespace nvk

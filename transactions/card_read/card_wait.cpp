#include "transactions/card_read/card_wait.h"

#include "link/poslog.h"
#include "link/read_ending.h"
#include "link/reader_stops.h"
#include "support/scope_exit.h"
#include "transactions/card_data/parsers.h"
#include "transactions/card_read/result.h"

namespace nvk {
namespace {

/// Time for the worker to leave its read before the cancel goes out.
constexpr Millis kCancelDelay = 150ms;

constexpr Millis kListenTime = 200ms;
constexpr Millis kListenPause = 30ms;

constexpr auto kFillerFrame = "02 01 6B 4C"_hex;

/// The reader is at work on a card, which is still to come.
bool isProgress(ZrgFrame frame) {
  return isStatusFrame(frame) && frame.status() == kStatusInProgress;
}

/// Deals with a frame after which the wait goes on; false for any other.
bool passOver(ZrgFrame frame) {
  if (isProgress(frame)) {
    deliverStatus(frame);
    return true;
  }
  return frame.size() == 0 || sameBytes(frame.bytes(), kFillerFrame);
}

/// The flag of an earlier cancel is down before anyone can see that a read runs.
FlagScope beginRead(CancelPair cancel) {
  cancel.cancelled = false;
  return FlagScope{isMSRBusy};
}

}  // namespace

void deliverCardEvent(CardDataEvent event) {
  deliverCard([event](CardData& /*record*/) { return event; });
}

void AnsweredCard::deliver() {
  deliverLastCard(holdsReader_, [&](CardData& record) {
    parseCardData(data_, record);
    return CARD_EVENT_DATA;
  });
}

void deliverStatus(ZrgFrame frame) {
  deliverCard([frame](CardData& record) { return reportStatus(frame, record); });
}

std::optional<CardDataEvent> WaitEnd::withoutResult() const {
  if (frame().hasStatus() ? frame().status() == ZRG_STATUS_TIMEOUT : late) {
    return CARD_EVENT_TIMEOUT;
  }
  if (cancelled) return CARD_EVENT_CANCELLED;
  if (bytes.empty()) return CARD_EVENT_FAILED;
  if (isBlankBuffer(bytes)) return CARD_EVENT_TIMEOUT;
  return std::nullopt;
}

bool WaitEnd::isReaderStatus() const { return !late && !cancelled && isStatusFrame(frame()); }

CardRead::CardRead(const StartRequest& request, CancelPair cancel)
    : request_(request), cancel_(cancel), busy_(beginRead(cancel)) {}

std::optional<WaitEnd> CardRead::awaitReply(int flags) {
  const Deadline deadline{wait_};
  const ZrgReply reply = sendRequest(flags);
  std::optional<WaitEnd> end;
  if (reply.ok() && !isCancelled() && isProgress(reply.frame())) {
    // The reader is at work: the wait goes on to its last word, as a tap's does.
    end = listenPast(reply, deadline, flags);
  } else if (!reply.bytes.empty() || !link_.isLost()) {
    end = WaitEnd{reply.bytes, isCancelled()};
    // The library's own wait is over, and the reader may still be waiting for the card.
    if (reply.ok() && !end->cancelled && !end->frame().hasStatus()) stopAtReader();
  }
  handOff_.end();
  if (!end || (end->bytes.empty() && link_.isLost())) return std::nullopt;
  return end;
}

std::optional<WaitEnd> CardRead::awaitResult(int startFlags, int listenFlags) {
  const Deadline deadline{wait_};
  return listenPast(sendRequest(startFlags), deadline, listenFlags);
}

std::optional<WaitEnd> CardRead::listenPast(const ZrgReply& reply, const Deadline& deadline,
                                            int listenFlags) {
  WaitEnd end{reply.bytes};
  while (!link_.isLost()) {
    end.cancelled = isCancelled();
    end.late = deadline.passed();
    // A request that did not go out has nothing to wait for, and the link may be another's.
    if (end.cancelled || !reply.ok() || !passOver(end.frame())) return end;
    if (end.late) return stoppedAtReader(WaitEnd{.late = true});

    const Received next = listen(listenFlags);
    // What is left of a frame that broke off would read as a card that the reader never gave.
    const bool brokeOff = next.outcome == Received::Outcome::kTooLong ||
                          (next.outcome != Received::Outcome::kFrame && !next.bytes.empty());
    if (brokeOff && !link_.isLost()) {
      const WaitEnd broken{.cancelled = isCancelled()};
      return broken.cancelled ? broken : stoppedAtReader(broken);
    }
    end.bytes = next.bytes;
  }
  return std::nullopt;
}

void CardRead::finishOnStatus(ZrgFrame frame) {
  handOff_.end();
  deliverLastCard(holdsReader_, [&](CardData& record) { return reportStatus(frame, record); });
}

void CardRead::finishWith(CardDataEvent event) {
  handOff_.end();
  deliverLastCard(holdsReader_, [&](CardData& /*record*/) { return event; });
}

void CardRead::stopAtReader() {
  if (link_.isLost()) return;
  stopReaderWork();
}

WaitEnd CardRead::stoppedAtReader(WaitEnd end) {
  stopAtReader();
  return end;
}

ZrgReply CardRead::sendRequest(int flags) {
  // The cancel of the read before would else wait behind this one for the link, and then end it.
  sleepUntil(wait_, [&] { return !isCancelUnderWay() || isCancelled(); });
  // The link first, then the flag, as in listen(): the flag is down again before the link goes,
  // so that a cancel which takes the link next does not end the read of its own reply at it.
  const LinkLock link;
  // Sent behind its own cancel, the request would leave the reader waiting for a card.
  if (link_.isLost() || isCancelled()) return {kFailed};

  const FlagScope waiting{cancel_.waiting};
  return exchangeZrg(request_.command, request_.data,
                     {.flags = flags, .timeout = wait_, .linkHeld = link.isOwn()});
}

Received CardRead::listen(int flags) {
  Received received;
  {
    // The link first, then the flag: a cancel that holds the link meanwhile would else find this
    // read waiting for it, and end the read of its own reply at its own flags.
    const LinkLock link;
    if (isCancelled() || link_.isLost()) return {};
    // Up during reads only: a cancel sent from a callback must not cut its own reply short.
    const FlagScope waiting{cancel_.waiting};
    received = readZrgFrame(kListenTime, flags);
  }
  if (received.bytes.empty()) sleepFor(kListenPause);
  return received;
}

namespace {

int sendCardCancel(int unanswered, const LinkLock& link) {
  const ZrgReply reply = sendCardReadStop({.capacity = kShortReply, .linkHeld = link.isOwn()});
  if (!reply.ok()) return reply.code;
  if (!reply.frame().hasStatus()) return unanswered;
  if (reply.status() != kOk) return readerError(reply.status());
  return kOk;
}

}  // namespace

int cancelCardWait(int unanswered, std::initializer_list<FlagScope*> endWithTheLink) {
  // Before the pause: what the reader sends from here on is the cancelled read's.
  ReadEnding ending;
  // The reader has one cancel for all three reads, which cannot go out while any of them waits.
  cancelCTLSTransaction = true;
  cancelMSRTransaction = true;
  std::optional<CardCancelScope> underWay{std::in_place};

  const PollerHandOff handOff{kCancelDelay};
  const LinkLock link;
  const int result = sendCardCancel(unanswered, link);
  // While the link is still held, so that a start which waits for it finds the window open.
  ending.end();
  // Down before the link is let go: a start that waits for it would else take the cancel for its
  // own, and end its wait as soon as its command had gone out.
  underWay.reset();
  for (FlagScope* raised : endWithTheLink) raised->end();
  return result;
}

void stopReaderWork() {
  ReadEnding ending;
  const ZrgReply reply = sendCardReadStop({.timeout = kOwnStopWait, .capacity = kShortReply});
  if (!reply.frame().hasStatus()) NVK_LOG("The reader did not answer the stop of a read\n");
}

int cancelInMode(int mode, int (*cancel)()) {
  if (!inRange(mode, 0, 1)) return kBadArgument.zrg;
  const ScopeExit restore{[before = cancelMode.exchange(mode == 1)] { cancelMode = before; }};
  return cancel();
}

}  // namespace nvk

#include "cardholder/swipe_thread.h"

#include "link/poslog.h"
#include "norvik/msr.h"
#include "transactions/card_read/result.h"

namespace nvk {
namespace {

constexpr Millis kPollPause = 500ms;
constexpr int kTessolyReadError = 0x8300;

// What makes a Tessoly's stripe buffer a record of the first format.
constexpr auto kRecordHead = "02 00 00"_hex;
constexpr auto kRecordTail = "00 00 03"_hex;

CardDataEvent judgeReply(ZrgFrame frame, CardData& record) {
  const ResultRules rules{.marksStatusAid = true, .bareStatus = BareStatus::kIsReported};
  if (const std::optional<CardDataEvent> event = judgeResult(frame, rules, record)) return *event;
  return (frame.command() == kCardCommand ? reportStatus : reportFailure)(frame, record);
}

CardDataEvent parseStripe(Bytes stripe, int readerType, CardData& record) {
  if (isBlankBuffer(stripe)) return CARD_EVENT_FAILED;
  if (kHalvard.has(readerType)) {
    parseMSRData(stripe.data(), lengthOf(stripe), &record);
  } else {
    record.rawBytesLen = copyCut(record.rawBytes, stripe);
    const Payload wrapped = Payload{kRecordHead}.bytes(stripe).bytes(kRecordTail);
    parseEMVFormat1(wrapped.data(), lengthOf(wrapped), &record);
  }
  return CARD_EVENT_DATA;
}

/// Asks once. Nothing while the buffer is empty, or the reader does not say.
std::optional<CardDataEvent> poll(int readerType, ReplyBytes& stripe) {
  int length = lengthOf(stripe.room());
  const int code = pollStripe({stripe.room().data(), &length});
  if (code == kTessolyReadError && kTessolyHid.has(readerType)) return CARD_EVENT_FAILED;
  stripe.resize(code == kOk ? length : 0);
  if (withoutTrailingZeros(stripe).empty()) return std::nullopt;
  return CARD_EVENT_DATA;
}

/// After a removal the swipe waits on without its reader, so that it ends with one event: the
/// cancel of the reader's arrival, or its own timeout. The application's own close or opening of
/// the link ends it without one.
bool isGivenUp(const LinkWatch& link) {
  return link.isLost() && (!link.wasUnplugged() || link.wasReset());
}

/// Nothing when the link is given up.
std::optional<CardDataEvent> pollForCard(const PolledSwipe& swipe, ReplyBytes& stripe) {
  std::optional<FlagScope> shortWaits;
  if (kHalvard.has(swipe.readerType)) shortWaits.emplace(set1secTimeout);

  const Deadline deadline{swipe.timeout};
  bool late = deadline.passed();
  std::optional<CardDataEvent> event;
  do {
    // A reader that has come back is not the one that was armed, and may be another.
    if (!swipe.link.isLost()) event = poll(swipe.readerType, stripe);
    if (event) break;
    sleepUntil(kPollPause, [&] { return isGivenUp(swipe.link) || cancelMSRTransaction; });
    if (isGivenUp(swipe.link)) return std::nullopt;
    late = deadline.passed();
  } while (!late && !cancelMSRTransaction);

  if (late) return CARD_EVENT_TIMEOUT;
  return cancelMSRTransaction ? CARD_EVENT_CANCELLED : event;
}

}  // namespace

void threadProc_Read_MSR(CardRead& read, int readerType) {
  DoPrintF("THREAD:  READ MSR thread - VAQ 2 detected\r\n");
  NVK_LOG("Start MSR Swipe...\n");
  const int startFlags = kTz9120.has(readerType) ? kDropNotices : kDeliverNotices;
  const std::optional<WaitEnd> end = read.awaitResult(startFlags, kDeliverNotices);
  if (!end) return;
  if (end->isReaderStatus()) return read.finishOnStatus(end->frame());
  read.finish(*end, judgeReply);
}

void threadProc_Read_MSR(PolledSwipe& swipe) {
  NVK_LOG("Start MSR Swipe...\n");
  ReplyBytes stripe;
  const std::optional<CardDataEvent> event = pollForCard(swipe, stripe);
  swipe.replyWait.end();
  if (!event) return;
  // The library's own wait ends it as a cancel does, within the command timeout.
  if (event == CARD_EVENT_TIMEOUT) endPolledSwipe(swipe.readerType, 0ms);

  // A chip sale may start from its callback.
  deliverLastCard(swipe.holdsReader, [&](CardData& record) {
    return event == CARD_EVENT_DATA ? parseStripe(stripe, swipe.readerType, record) : *event;
  });
}

}  // namespace nvk

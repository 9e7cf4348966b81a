#include "transactions/card_read/ctls_thread.h"

#include "link/poslog.h"
#include "transactions/card_read/result.h"

namespace nvk {
namespace {

// Some readers follow a result with frames that must not be taken for the next one.
constexpr ReaderSet kRepeatsStatus = kTz2140 - NVK_DEVICE_TZ2140_AJ;
constexpr Millis kRepeatedStatusWait = 200ms;
constexpr ReaderSet kSendsTrailers = kBramway | kQuibb;
constexpr Millis kTrailerWait = 3000ms;

/// The readers whose results are ZRG frames in burst mode too.
constexpr ReaderSet kFramedBursts = kTz2140 | kSolvi | kTz9120 | kVaq2;

constexpr ResultRules kRules{.takesStatus3D = true,
                             .takesCardInserted = true,
                             .marksStatusAid = true,
                             .bareStatus = BareStatus::kIsAnnounced};

void discardTrailers(int count) {
  const LinkLock lock;
  while (count-- > 0) readZrgFrame(kTrailerWait, kDeliverNotices);
}

CardDataEvent judgeReply(ZrgFrame frame, int readerType, CardData& record) {
  const std::optional<CardDataEvent> event = judgeResult(frame, kRules, record);
  if (event == CARD_EVENT_READER_STATUS && kSendsTrailers.has(readerType)) discardTrailers(2);
  return event ? *event : reportFailure(frame, record);
}

CardDataEvent judgeBurst(ZrgFrame frame, int readerType, CardData& record) {
  const bool alwaysFramed = kFramedBursts.has(readerType);
  if (!alwaysFramed && !frame.hasMagic()) {
    const bool known = processCTLSData(frame.bytes().data(), lengthOf(frame), &record) != 0;
    return known ? CARD_EVENT_DATA : CARD_EVENT_FAILED;
  }

  const std::optional<CardDataEvent> event = judgeResult(
      frame, {.takesCardInserted = alwaysFramed, .bareStatus = BareStatus::kIsAnnounced}, record);
  if (event == CARD_EVENT_DATA && frame.status() == kOk && kSendsTrailers.has(readerType)) {
    discardTrailers(1);
  }
  return event ? *event : reportFailure(frame, record);
}

void endOnStatus(CardRead& read, ZrgFrame frame, int readerType) {
  // Dropped before the event, whose callback may start the next read or a chip sale.
  if (kRepeatsStatus.has(readerType) && frame.status() != ZRG_STATUS_CARD_INSERTED &&
      !read.isLinkLost()) {
    readZrgFrame(kRepeatedStatusWait, kDropNotices);
  }
  read.finishOnStatus(frame);
}

}  // namespace

void threadProc_Read_CTLS(CardRead& read, int readerType) {
  NVK_LOG("Start CTLS Tapping...\n");
  const int startFlags = kTz9120.has(readerType) ? NVK_READ_DROP_DISPLAY : kDeliverNotices;
  const std::optional<WaitEnd> end = read.awaitResult(startFlags, kDropNotices);
  if (!end) return;
  if (end->isReaderStatus()) return endOnStatus(read, end->frame(), readerType);

  read.finish(*end, [readerType](ZrgFrame frame, CardData& record) {
    return (BurstModeOn ? judgeBurst : judgeReply)(frame, readerType, record);
  });
}

}  // namespace nvk

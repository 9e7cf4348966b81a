#include "link/pushed_inbox.h"

#include "link/flags.h"
#include "link/frame_walk.h"
#include "link/poslog.h"
#include "link/reader_set.h"
#include "link/scopes.h"
#include "support/shared.h"

namespace nvk {
namespace {

/// No reader pushes this many cards during one command; more are dropped.
constexpr size_t kMostKeptFrames = 4;

struct Contents {
  std::array<ReplyBytes, kMostKeptFrames> frames = {};
  size_t count = 0;
};

Shared<Contents>& contents() {
  static auto& shared = *new Shared<Contents>;
  return shared;
}

constexpr std::string_view kDeviceMessageHead = "<DvcMsg";

/// The commands under which a reader in burst mode pushes the results of its transactions: cards,
/// and chip results.
constexpr std::array kBurstResultCommands{uint8_t{0x02}, uint8_t{0x60}};

bool isBurstResult(ZrgFrame frame) {
  return BurstModeOn && AutoPollOn && frame.hasMagic() &&
         std::ranges::find(kBurstResultCommands, frame.command()) != kBurstResultCommands.end();
}

/// Whether the auto-poll thread listens for what the reader pushes. Else it asks the reader, and
/// a pushed frame is no more its own than any other read's.
bool listensForPushes() {
  return isThreadRunnning && (currentReaderIs(kVaq2) || (BurstModeOn && AutoPollOn));
}

}  // namespace

bool isCardInsertedNotice(Bytes frame) {
  return frame.size() > kCardInsertedNotice.size() && startsWith(frame, kCardInsertedNotice);
}

bool isCardInProgress(ZrgFrame frame) {
  Cursor cursor{frame.bytes()};
  const uint16_t expected = crc16(cursor.take(kZrgHeaderSize));
  return frame.is(kCardInProgress) && frame.announcedLength() == 0 && cursor.be16() == expected &&
         cursor.ok();
}

bool isDeviceMessage(Bytes frame) { return asText(frame).starts_with(kDeviceMessageHead); }

bool isPushedCard(Bytes frame) {
  const ZrgFrame zrg{frame};
  return zrg.is(kPushedCard) || isCardInProgress(zrg) || isDeviceMessage(frame) ||
         isBurstResult(zrg);
}

bool isPushedFrame(Bytes frame) {
  // While a chip sale holds the link, a key frame is its kernel's request.
  const bool isKey = ZrgFrame{frame}.is(kKeyData) && !s_stopThread;
  return isPushedCard(frame) || isKey || isCardInsertedNotice(frame);
}

bool keepPushedFrame(Bytes frame) {
  if (!isPushedFrame(frame)) return false;
  // Asked under the inbox's lock, so that nothing stays behind once the thread has ended.
  const std::optional<bool> kept = contents().with([frame](Contents& inbox) -> std::optional<bool> {
    if (!listensForPushes()) return std::nullopt;
    if (inbox.count == kMostKeptFrames) return false;
    inbox.frames[inbox.count].clear();
    inbox.frames[inbox.count++].append(withoutPadding(frame));
    return true;
  });
  if (kept == false) {
    NVK_LOG("A pushed frame was dropped: %zu wait for the auto-poll thread\n", kMostKeptFrames);
  }
  return kept.has_value();
}

std::optional<ReplyBytes> takePushedFrame() {
  return contents().with([](Contents& kept) -> std::optional<ReplyBytes> {
    if (kept.count == 0) return std::nullopt;
    ReplyBytes oldest = kept.frames[0];
    std::move(kept.frames.begin() + 1, kept.frames.begin() + kept.count, kept.frames.begin());
    --kept.count;
    return oldest;
  });
}

void clearPushedFrames() {
  contents().with([](Contents& kept) { kept.count = 0; });
}

}  // namespace nvk

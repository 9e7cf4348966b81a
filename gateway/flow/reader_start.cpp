#include "gateway/flow/reader_start.h"

#include "cardholder/swipe_thread.h"
#include "gateway/reader_facts.h"
#include "norvik/ctls.h"
#include "norvik/msr.h"
#include "norvik/transaction.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr int kPurchase = 0;
constexpr int kExponent = 2;

constexpr Millis kPauseBeforeVersion = 100ms;
constexpr std::string_view kUnifiedFirmware = "v1.10";

/// An item that every start on a VAQ2 reader has, with the value 1.
constexpr auto kVaq2StartTag = "DF ED 46"_hex;

/// The application's items, behind those that the library adds where they are lacking.
class StartTags {
 public:
  StartTags(std::string_view text, Bytes given) : text_(text), given_(given) {}

  bool noneGiven() const { return text_.empty(); }

  StartTags& unlessGiven(Bytes tag, uint8_t value) {
    if (!contains(text_, toHex(tag) + "01")) added_.tlv(tag, value);
    return *this;
  }

  std::vector<uint8_t> all() const {
    const Payload items = Payload{added_}.bytes(given_);
    return {items.begin(), items.end()};
  }

 private:
  std::string_view text_;
  Bytes given_;
  Payload added_;
};

bool isUnifiedTz2140() {
  if (!currentReaderIs(kTz2140)) return false;
  sleepFor(kPauseBeforeVersion);
  return contains(readerFirmwareVersion(), kUnifiedFirmware);
}

ReaderStart chooseTapStart(StartTags& tags) {
  constexpr uint8_t kWithoutChip = kStripeInterface | kContactlessInterface;
  if (!isUnifiedTz2140()) return {ReadKind::kContactless, tags.all()};
  if (!isCardSeated()) {
    return {ReadKind::kContactless, tags.unlessGiven(kInterfacesTag, kWithoutChip).all()};
  }
  if (!tags.noneGiven()) tags.unlessGiven(kInterfacesTag, kWithoutChip | kChipInterface);
  return {ReadKind::kUnified, tags.all()};
}

int callStart(const ReaderStart& start, double amount, int timeout) {
  const uint8_t* const tags = start.tags.empty() ? nullptr : start.tags.data();
  const int length = lengthOf(start.tags);
  switch (start.kind) {
    case ReadKind::kSwipe:
      // On other readers the start gives 0 and reads nothing, and the till would wait for ever.
      return currentReaderIs(kAllReaders - kSwipeReaders) ? kNotSupported.onCurrentReader()
                                                          : msr_startMSRSwipe(timeout);
    case ReadKind::kContactless:
      return ctls_startTransaction(amount, 0, kPurchase, timeout, tags, length);
    case ReadKind::kChip:
      return emv_startTransaction(amount, 0, kExponent, kPurchase, timeout, tags, length, 0);
    default: return device_startTransaction(amount, 0, kPurchase, timeout, tags, length);
  }
}

}  // namespace

std::optional<ReaderStart> chooseStart(const WorldPayData& record) {
  const std::string_view text = fieldText(record.ReaderTags);
  std::vector<uint8_t> given(text.size() / 2);
  if (!readHex(text, given)) return std::nullopt;

  StartTags tags{text, given};
  if (currentReaderIs(kVaq2)) {
    tags.unlessGiven(kInterfacesTag,
                     record.SwipeOnly == 1 ? kStripeInterface : kStripeInterface | kChipInterface);
    return ReaderStart{ReadKind::kUnified, tags.unlessGiven(kVaq2StartTag, 1).all()};
  }
  if (record.Contactless == 1) return chooseTapStart(tags);
  if (record.SwipeOnly == 1) return ReaderStart{ReadKind::kSwipe};
  return ReaderStart{ReadKind::kChip, tags.all()};
}

int startReader(const ReaderStart& start, double amount, int timeout) {
  const int code = callStart(start, amount, timeout);
  return code == ZRG_STATUS_REQUEST_ONLINE || code == kMoreFrames ? kOk : code;
}

int cancelReader(ReadKind kind) {
  switch (kind) {
    case ReadKind::kSwipe: return msr_cancelMSRSwipe();
    case ReadKind::kContactless: return ctls_cancelTransaction();
    case ReadKind::kChip: return emv_cancelTransaction();
    default: return device_cancelTransaction();
  }
}

bool wasCancelled(ReadKind kind) {
  // Each flag is lowered by the next start of its own kind only, so it says nothing of the others.
  if (kind == ReadKind::kSwipe) return cancelMSRTransaction;
  return kind != ReadKind::kChip && cancelCTLSTransaction;
}

}  // namespace nvk::gateway

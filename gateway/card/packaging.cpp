#include "gateway/card/packaging.h"

#include <memory>

#include "gateway/card/encodings.h"
#include "gateway/card/item_text.h"
#include "gateway/reader_facts.h"
#include "link/codes.h"
#include "link/flags.h"
#include "link/poslog.h"
#include "support/text.h"
#include "transactions/tlv/card_items.h"
#include "transactions/tlv/entries.h"

namespace nvk::gateway {
namespace {

constexpr auto kDataRecordTag = "FF8105"_hex;
constexpr auto kDiscretionaryDataTag = "FF8106"_hex;
constexpr auto kHolderNameTag = "5F20"_hex;
constexpr auto kLabelTag = "50"_hex;

/// The tag under which a masked value travels among the plain items.
struct Substitute {
  Bytes masked;
  std::array<uint8_t, 3> tag;
};

constexpr auto kTapTrack1Tag = "56"_hex;
constexpr auto kTapTrack2Tag = "9F6B"_hex;
constexpr auto kReaderTrack1Tag = "FFEE13"_hex;
constexpr auto kReaderTrack2Tag = "FFEE14"_hex;

constexpr std::array<Substitute, 6> kSubstitutes{{{kTapTrack2Tag, "DFEF5E"_hex},
                                                  {kPanTag, kMaskedPanTag},
                                                  {kTapTrack1Tag, "DFEF5C"_hex},
                                                  {kTrack2Tag, kMaskedTrack2Tag},
                                                  {kReaderTrack2Tag, "DFEF60"_hex},
                                                  {kReaderTrack1Tag, "DFEF5F"_hex}}};

constexpr size_t kLongestPan = 15;
constexpr size_t kLongestName = 30;
constexpr uint8_t kLastPanByte = 0x64;

/// What the reader is given before each attempt to read a chip's result.
constexpr std::array kPausesBeforeResult{300ms, 500ms};

/// Items of one kind, as views of the reader's record.
class ItemSet {
 public:
  ItemSet(std::span<const TLVEntry> entries, int count) {
    for (const TLVEntry& entry : entryList(entries.data(), std::min(count, lengthOf(entries)))) {
      items_.push_back({tagOf(entry), valueOf(entry)});
    }
  }

  /// Empty when there is no such item.
  Bytes value(Bytes tag) const {
    const size_t index = indexOf(tag);
    return index < items_.size() ? items_[index].value : Bytes{};
  }

  void remove(Bytes tag) {
    const size_t index = indexOf(tag);
    if (index < items_.size()) items_.erase(items_.begin() + static_cast<ptrdiff_t>(index));
  }

  void merge(Bytes tag, Bytes newValue) {
    const size_t index = indexOf(tag);
    if (index == items_.size()) items_.emplace_back();
    items_[index] = {tag, newValue};
  }

  void merge(const ItemSet& other) {
    for (const Item& item : other.items_) merge(item.tag, item.value);
  }

  std::vector<uint8_t> stream() const {
    std::vector<uint8_t> all;
    for (const Item& item : items_) {
      std::ranges::copy(Payload{}.tlv(item.tag, item.value), std::back_inserter(all));
    }
    return all;
  }

 private:
  struct Item {
    Bytes tag;
    Bytes value;
  };

  size_t indexOf(Bytes tag) const {
    const auto hasTag = [tag](const Item& item) { return sameBytes(item.tag, tag); };
    return std::ranges::find_if(items_, hasTag) - items_.begin();
  }

  std::vector<Item> items_;
};

struct TapItems {
  explicit TapItems(const CardData& tap)
      : plain(tap.plainTags, tap.plainTagCount),
        masked(tap.maskedTags, tap.maskedTagCount),
        encrypted(tap.encryptedTags, tap.encryptedTagCount) {}

  /// Puts a container's items in its place.
  void open(Bytes tag, Bytes content) {
    plain.remove(tag);
    const std::array setsByKind{&plain, &masked, &encrypted};
    Cursor cursor{content};
    while (const auto item = nextCardItem(cursor)) {
      setsByKind[static_cast<size_t>(item->kind)]->merge(item->tag, item->value);
    }
  }

  void substituteMasked() {
    for (const Substitute& substitute : kSubstitutes) {
      const Bytes value = masked.value(substitute.masked);
      if (value.empty()) continue;
      plain.remove(substitute.masked);
      plain.merge(substitute.tag, value);
    }
  }

  ItemSet plain;
  ItemSet masked;
  ItemSet encrypted;
};

void logContainer(const char* caption, Bytes content, std::optional<Protection> onlyKind = {}) {
  if (content.empty() || !isLogged(NVK_LOG_TEXT)) return;
  std::string text = caption;
  Cursor cursor{content};
  while (const auto item = nextCardItem(cursor)) {
    if (onlyKind && item->kind != onlyKind) continue;
    text += dumpOf(item->tag) + ": " + dumpOf(item->value) + '\n';
  }
  NVK_LOG("%s", text.c_str());
}

void logStreams(const ItemStreams& items) {
  NVK_LOG(
      "CONTACTLESS Unencrypted Tags: \nUnencrypted Tags: \n%s"
      "\nEncrypted Tags: \n%s\nMasked Tags: \n%s",
      dumpOf(items.plain).c_str(), dumpOf(items.encrypted).c_str(), dumpOf(items.masked).c_str());
}

std::string nameIn(Bytes dataRecord) {
  Cursor cursor{dataRecord};
  while (const auto item = nextCardItem(cursor)) {
    const bool isName = sameBytes(item->tag, kHolderNameTag) || sameBytes(item->tag, kLabelTag);
    if (isName && item->kind == Protection::kPlain) {
      return std::string{asText(slice(item->value, 0, kLongestName))};
    }
  }
  return {};
}

std::string panIn(const ItemSet& masked) {
  Bytes pan = masked.value(kPanTag);
  if (pan.empty()) {
    const Bytes track = masked.value(kTrack2Tag);
    pan = slice(track, 0, std::ranges::find(track, kLastPanByte) - track.begin() + 1);
  }
  return lowerCase(toHex(slice(pan, 0, kLongestPan)));
}

/// A swipe can come as one item among those of a chip or a tap.
Bytes swipeAmong(const ItemStreams& items) {
  const std::optional<TlvItem> block = findTlv(items.plain, kSwipeBlockTag);
  return block ? block->value : Bytes{};
}

template <size_t kWidth>
bool fits(char (WorldPayData::*)[kWidth], std::string_view text) {
  return text.size() < kWidth && text.find('\0') == std::string_view::npos;
}

std::optional<PackagedCard> ifItFits(PackagedCard card) {
  const bool allFit = fits(&WorldPayData::MagneprintData, card.MagneprintData) &&
                      fits(&WorldPayData::EMVData, card.EMVData) &&
                      fits(&WorldPayData::EMVDataKeySerialNumber, card.EMVDataKeySerialNumber) &&
                      fits(&WorldPayData::EncryptedEMVData, card.EncryptedEMVData);
  return allFit ? std::optional{std::move(card)} : std::nullopt;
}

/// Null when the reader does not tell.
std::unique_ptr<EMVTransactionData> retrieveChipResult() {
  const Bytes tags = chipResultTags();
  for (const Millis pause : kPausesBeforeResult) {
    // A TZ9120's thread goes on listening for prompts, and would have the command refused.
    s_stopThread.lower();
    sleepFor(pause);
    auto result = std::make_unique<EMVTransactionData>();
    if (emv_retrieveTransactionResult(tags.data(), lengthOf(tags), result.get()) == kOk) {
      return result;
    }
  }
  return nullptr;
}

Packaging adopt(Transaction& transaction, const std::optional<PackagedCard>& packaged) {
  if (!packaged) return Packaging::kDoesNotFit;
  WorldPayData& record = transaction.record;
  setField(record.MagneprintData, packaged->MagneprintData);
  setField(record.EMVData, packaged->EMVData);
  setField(record.EMVDataKeySerialNumber, packaged->EMVDataKeySerialNumber);
  setField(record.EncryptedEMVData, packaged->EncryptedEMVData);
  transaction.card.PAN = packaged->PAN;
  transaction.card.transName = packaged->transName;
  return Packaging::kDone;
}

}  // namespace

std::optional<PackagedCard> packageSwipe(Bytes swipe) {
  if (swipe.size() > kLongestSwipe) return std::nullopt;
  return ifItFits({.MagneprintData = keyboardText(swipe)});
}

std::optional<PackagedCard> packageTap(const CardData& tap) {
  TapItems items{tap};
  const Bytes dataRecord = items.plain.value(kDataRecordTag);
  const Bytes discretionaryData = items.plain.value(kDiscretionaryDataTag);
  logContainer("FF8105 Tags: \n", dataRecord);
  logContainer("Step 13: \n", discretionaryData, Protection::kMasked);
  items.open(kDataRecordTag, dataRecord);
  items.open(kDiscretionaryDataTag, discretionaryData);
  items.plain.merge(items.encrypted);
  items.substituteMasked();

  const Bytes tapKsn = items.plain.value(kTapKsnTag);
  PackagedCard card{
      .EMVDataKeySerialNumber = toHex(tapKsn.empty() ? items.plain.value(kKsnTag) : tapKsn),
      .EncryptedEMVData = toHex(items.encrypted.value(kTrack2Tag)),
      .PAN = panIn(items.masked),
      .transName = nameIn(dataRecord)};

  const std::array held{items.plain.stream(), items.masked.stream(), items.encrypted.stream()};
  const ItemStreams streams{held[0], held[1], held[2]};
  logStreams(streams);
  if (const Bytes swipe = swipeAmong(streams); !swipe.empty()) {
    card.MagneprintData = keyboardText(swipe);
  } else {
    // A tap is held to the length of a chip's text.
    const std::string text = tapItemText(streams);
    if (!fits(&WorldPayData::MagneprintData, text)) return std::nullopt;
    card.EMVData = toBase64(*fromHex(text));
  }
  return ifItFits(std::move(card));
}

std::optional<PackagedCard> packageChip(const EMVTransactionData& result,
                                        const std::function<std::string()>& firmwareVersion) {
  const ItemStreams streams{bytes(result.plainTlv, result.plainTlvLen),
                            bytes(result.maskedTlv, result.maskedTlvLen),
                            bytes(result.encryptedTlv, result.encryptedTlvLen)};
  logStreams(streams);
  if (const Bytes swipe = swipeAmong(streams); !swipe.empty()) return packageSwipe(swipe);
  return ifItFits({.MagneprintData = chipItemText(streams, firmwareVersion)});
}

Packaging createQCKB(Transaction& transaction, const CardSource& source) {
  transaction.record.CardInputCode = source.input;
  if (!source.msrData.empty()) return adopt(transaction, packageSwipe(source.msrData));
  if (source.tap != nullptr) return adopt(transaction, packageTap(*source.tap));

  const std::unique_ptr<EMVTransactionData> result = retrieveChipResult();
  if (!result) return Packaging::kUnreadable;
  if (!transaction.card.strData) {
    transaction.card.strData.emplace(
        bytes(result->rawBytes, result->rawBytesLen),
        transaction.isVAQ ? ReaderOutput::kItemsOnly : ReaderOutput::kBehindFlags);
  }
  return adopt(transaction, packageChip(*result, readerFirmwareVersion));
}

}  // namespace nvk::gateway

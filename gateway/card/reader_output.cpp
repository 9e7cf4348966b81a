#include "gateway/card/reader_output.h"

#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr auto kNowhere = std::string_view::npos;

constexpr auto kPadding = "00"_hex;
constexpr uint8_t kFirstTemplateTag = 0xE0;
constexpr uint8_t kLastTemplateTag = 0xEF;

/// Listed, because the readers' own tags have the bit of a container set whatever they hold.
constexpr std::array kContainerTags{"FF8105"_hex, "FF8106"_hex, "FFEE01"_hex};

constexpr auto kReaderSerialTag = "FFF2"_hex;
constexpr auto kReaderSerialHead = "FFF2 08"_hex;
constexpr auto kEmvSerialTag = "9F1E"_hex;

// The containers of the two kinds of loyalty data.
constexpr auto kFirstKindTag = "FFEE08"_hex;
constexpr auto kSecondKindTag = "FFEE06"_hex;
constexpr auto kSecondKindHead = "FFEE06 07"_hex;

/// What the first holds for a phone that has no loyalty data.
constexpr std::array kEmptyFirstKinds{"FFEE08 08 DFEE02 04 206A8202"_hex,
                                      "FFEE08 08 FFEE1F 04 00000007"_hex};

// A reader reports its errors in these items, which are looked for as text.
constexpr std::string_view kErrorTag = "FFEE1F";
constexpr std::string_view kOtherErrorTag = "DFEE02";
constexpr std::string_view kThirdErrorTag = "DFEE1F";
constexpr std::string_view kNotFoundError = "FFEE1F04206A8202";

constexpr std::string_view kPaymentDataTag = "DFEF4D";
constexpr std::string_view kAmountTag = "9F02";
constexpr std::string_view kVerificationResultsHead = "9505";
constexpr std::string_view kSecondKindErrorTag = "DF02";

/// An output of this size has room for little but errors.
constexpr size_t kLongestErrorReport = 32;

bool isAmong(const auto& known, Bytes data) {
  return std::ranges::any_of(known, [&](Bytes each) { return sameBytes(each, data); });
}

bool holdsItems(Bytes tag) {
  return inRange(tag.front(), kFirstTemplateTag, kLastTemplateTag) || isAmong(kContainerTags, tag);
}

bool reportsError(std::string_view text) {
  return contains(text, kErrorTag) || contains(text, kOtherErrorTag);
}

/// The text behind `start`, up to `other` if that follows.
std::string_view partBehind(std::string_view text, size_t start, size_t other) {
  return text.substr(0, other > start ? other : kNowhere).substr(start + 1);
}

}  // namespace

std::optional<TlvItem> findNested(Bytes stream, Bytes tag, Bytes head) {
  for (Cursor cursor{stream}; !cursor.atEnd();) {
    if (cursor.consume(kPadding)) continue;

    const size_t offset = cursor.position();
    const Bytes found = readTag(cursor);
    const size_t length = readLength(cursor);
    if (!cursor.ok()) break;

    const bool hasTag = sameBytes(found, tag);
    if (!hasTag && holdsItems(found)) continue;
    const Bytes value = cursor.takeUpTo(length);
    const Bytes whole = slice(stream, offset, cursor.position() - offset);
    if (hasTag && startsWith(whole, head)) return TlvItem{found, value, whole, offset};
  }
  return std::nullopt;
}

ReaderOutput::ReaderOutput(Bytes output, size_t itemsOffset)
    : bytes_(output.begin(), output.end()),
      itemsOffset_(std::min(itemsOffset, output.size())),
      asideOffset_(output.size()) {}

void ReaderOutput::renameSerialNumber() {
  // Only the item of the serial number's size is it, wherever it stands among the others.
  const std::optional<TlvItem> serial = find(kReaderSerialTag, kReaderSerialHead);
  if (!serial) return;
  copyCut(MutableBytes{bytes_}.subspan(serial->offset), kEmvSerialTag);
}

bool ReaderOutput::setLoyaltyAside() {
  const std::optional<TlvItem> first = find(kFirstKindTag);
  if (first && !isAmong(kEmptyFirstKinds, first->whole)) setAside(*first);
  if (const std::optional<TlvItem> second = find(kSecondKindTag)) setAside(*second);
  return asideOffset_ < bytes_.size();
}

std::string ReaderOutput::paymentText() const {
  std::optional<TlvItem> loyalty = find(kSecondKindTag);
  if (!loyalty) loyalty = find(kFirstKindTag);
  return toHex(slice(bytes_, 0, loyalty ? loyalty->offset : bytes_.size()));
}

WorldPayResult ReaderOutput::loyaltyCode() const {
  if (const std::optional<TlvItem> first = find(kFirstKindTag)) {
    const std::string rest = toHex(slice(bytes_, first->offset));
    if (contains(rest, kNotFoundError)) return GATEWAY_RESULT_HANDLED;
    return reportsError(rest) ? GATEWAY_RESULT_WITH_LOYALTY_2 : GATEWAY_RESULT_WITH_LOYALTY_1;
  }
  const std::optional<TlvItem> second = find(kSecondKindTag);
  return second && startsWith(second->whole, kSecondKindHead) ? GATEWAY_RESULT_WITH_LOYALTY_2
                                                              : GATEWAY_RESULT_WITH_LOYALTY_1;
}

bool ReaderOutput::rulesOutPayment() const {
  constexpr std::string_view kTag = "FFEE0E";
  constexpr size_t kHeadSize = kTag.size() + 2;
  constexpr std::string_view kRefusal = "E00";

  const std::string whole = text();
  const size_t item = whole.find(kTag);
  return item != kNowhere && item + kHeadSize < whole.size() &&
         whole.compare(item + kHeadSize, kRefusal.size(), kRefusal) == 0;
}

bool ReaderOutput::hasPaymentData() const { return contains(text(), kPaymentDataTag); }

bool ReaderOutput::hasLoyaltyDespiteFailure() const {
  const std::string whole = text();
  const size_t first = whole.find(toHex(kFirstKindTag));
  const size_t second = whole.find(toHex(kSecondKindTag));
  const std::string_view head = std::string_view{whole}.substr(0, std::min(first, second));
  if (!reportsError(head) && !contains(head, kThirdErrorTag)) return false;

  if (first != kNowhere) {
    const std::string_view part = partBehind(whole, first, second);
    const bool isErrorReport =
        bytes_.size() <= kLongestErrorReport && !contains(head, kVerificationResultsHead);
    if (isErrorReport && reportsError(part)) return false;
    if (!contains(part, kErrorTag) && !contains(head, kAmountTag)) return true;
  }
  return second != kNowhere && !contains(partBehind(whole, second, first), kSecondKindErrorTag);
}

std::optional<TlvItem> ReaderOutput::find(Bytes tag, Bytes head) const {
  // Walked apart: a broken item at the end of the one must not hide the other.
  for (const auto& [begin, end] :
       {std::pair{itemsOffset_, asideOffset_}, std::pair{asideOffset_, bytes_.size()}}) {
    if (std::optional<TlvItem> item = findNested(slice(bytes_, begin, end - begin), tag, head)) {
      item->offset += begin;
      return item;
    }
  }
  return std::nullopt;
}

void ReaderOutput::setAside(const TlvItem& container) {
  const auto begin = bytes_.begin() + static_cast<ptrdiff_t>(container.offset);
  std::rotate(begin, begin + std::ssize(container.whole), bytes_.end());
  asideOffset_ -= container.whole.size();
}

}  // namespace nvk::gateway

#include "gateway/store/records.h"

#include "support/calendar.h"

namespace nvk::gateway {
namespace {

constexpr auto kNowhere = std::string_view::npos;

struct Line {
  std::string_view key;
  std::string_view Entry::*value;
  bool isWorldNetOnly = false;

  bool isIn(Gateway gateway) const { return !isWorldNetOnly || gateway == Gateway::kWorldNet; }
  bool isQuoted() const { return value != &Entry::encrypted; }
  bool isLast() const { return value == &Entry::memo; }

  /// What stands before the value.
  std::string head() const { return '"' + std::string{key} + (isQuoted() ? "\": \"" : "\": "); }
};

constexpr std::array<Line, 12> kLines{{{"timestamp", &Entry::timestamp},
                                       {"id", &Entry::id},
                                       {"name", &Entry::name},
                                       {"pan", &Entry::pan},
                                       {"amount", &Entry::amount},
                                       {"transactionID", &Entry::transactionID},
                                       {"accountToken", &Entry::accountToken, true},
                                       {"paymentAccountID", &Entry::paymentAccountID},
                                       {"encrypted", &Entry::encrypted},
                                       {"url", &Entry::url},
                                       {"method", &Entry::method, true},
                                       {"memo", &Entry::memo}}};

/// The entry with which the text begins, if it is all there.
std::optional<Entry> parseEntry(Gateway gateway, std::string_view text) {
  Entry entry;
  size_t position = 0;
  for (const Line& line : kLines) {
    if (!line.isIn(gateway)) continue;
    const size_t lineEnd = text.find('\n', position);
    const std::string_view content = text.substr(0, lineEnd).substr(position);
    position = lineEnd != kNowhere ? lineEnd + 1 : text.size();

    const std::string head = line.head();
    const size_t valueEnd = content.find(line.isQuoted() ? '"' : ',', head.size());
    if (!content.starts_with(head) || valueEnd == kNowhere) return std::nullopt;
    entry.*line.value = content.substr(head.size(), valueEnd - head.size());
  }
  entry.whole = text.substr(0, position);
  return entry;
}

}  // namespace

bool isIdentifier(std::string_view text) {
  constexpr std::string_view kForm = "0000_00_00_00_00_00_000";
  return std::ranges::equal(text, kForm, [](char letter, char form) {
    return form == '0' ? inRange(letter, '0', '9') : letter == form;
  });
}

std::string identifierOf(WallTime time) {
  std::string text = timeStamp(time);
  std::ranges::replace_if(
      text, [](char letter) { return !inRange(letter, '0', '9'); }, '_');
  return text;
}

std::string asEntryValue(std::string_view value) {
  constexpr uint8_t kDelete = 0x7F;
  std::string text{value};
  std::ranges::replace_if(
      text, [](uint8_t byte) { return byte < ' ' || byte == '"' || byte == kDelete; }, ' ');
  return text;
}

std::string entryText(Gateway gateway, const Entry& entry) {
  std::string text;
  for (const Line& line : kLines) {
    if (!line.isIn(gateway)) continue;
    text += line.head() + asEntryValue(entry.*line.value);
    if (line.isQuoted()) text += '"';
    text += line.isLast() ? "\n" : ",\n";
  }
  return text;
}

std::optional<Entry> nextEntry(Gateway gateway, std::string_view& records) {
  // No value holds a quote, so this marks an entry wherever a torn one before it has broken off.
  const std::string mark = kLines.front().head();
  for (size_t start = records.find(mark); start != kNowhere; start = records.find(mark)) {
    const std::string_view text = records.substr(0, records.find(mark, start + 1)).substr(start);
    records.remove_prefix(start + text.size());
    const std::optional<Entry> entry = parseEntry(gateway, text);
    if (entry && isIdentifier(entry->id)) return entry;
  }
  return std::nullopt;
}

}  // namespace nvk::gateway

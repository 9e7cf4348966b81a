#include "simulator/chip_card.h"

#include <memory>

namespace nvk::sim {
namespace {

using namespace chip;

constexpr uint8_t kAccepted = 0x63;

// Display messages.
constexpr int kSaysApproved = 3;
constexpr int kSaysDeclined = 7;
constexpr int kSaysEnterPin = 9;
constexpr int kSaysInsertCard = 13;
constexpr int kSaysPleaseWait = 17;

/// What the host's commands begin with, and where the fields of those that the kernel reads are.
struct Commands {
  std::vector<std::string> starts;
  std::string authenticate;
  std::string complete;
  std::string retrieve;
  std::string displayAnswer;
  size_t hostAnswerOffset;
  size_t tagListOffset;
};

Commands commandsOf(ChipDialect dialect) {
  switch (dialect) {
    case ChipDialect::kUxa:
      return {{"72460501"}, "72460502", "72460503", "72460701", "72490106", 4, 6};
    case ChipDialect::kHalvard:
      return {{"72460501"}, "72460502", "72460503", "72460701", "067246B0", 6, 8};
    case ChipDialect::kZrg: return {{"60-10", "02-40"}, "60-11", "60-12", "60-13", "61-01", 0, 0};
    default: return {{"02-05"}, "", "02-06", "60-13", "61-01", 0, 0};
  }
}

size_t sizeOf(std::string_view hexText) { return unhex(hexText).size(); }

/// An item of a request: a length, low byte first, and the content.
std::string field(std::string_view content) { return le(sizeOf(content)) + std::string{content}; }

/// The value of the first item that begins with `head`, its tag and length.
std::string valueAfter(const Request& request, const std::string& head, std::string fallback) {
  const std::string data = hex(request.data);
  for (size_t at = data.find(head); at != std::string::npos; at = data.find(head, at + 1)) {
    if (at % 2 == 0) return data.substr(at + head.size(), fallback.size());
  }
  return fallback;
}

std::string uxaResultData(ChipDialect dialect, int resultCode, const std::string& items) {
  const std::string head = be(resultCode) + "00";
  if (dialect == ChipDialect::kUxa) return head + items;
  return head + "00" + le(sizeOf(items) + 2) + le(sizeOf(items)) + items;
}

class Kernel {
 public:
  Kernel(ChipDialect dialect, ChipCard card) : dialect_(dialect), card_(card) {}

  Replies start(const Request& request) {
    amount_ = valueAfter(request, "9F0206", repeat("00", 6));
    otherAmount_ = valueAfter(request, "9F0306", repeat("00", 6));
    type_ = valueAfter(request, "9C01", "00");
    responseCode_.clear();
    ++counter_;

    Replies replies = acceptance();
    replies.push_back(prompt(kSaysInsertCard));
    if (card_.asksForLanguage) {
      awaited_ = Awaited::kLanguage;
      replies.push_back(paced(chipPrompt(dialect_, kLanguageMenuMode,
                                         ascii("EN\x1C"
                                               "FR\x1C"))));
      return replies;
    }
    return joined(replies, readCard());
  }

  Replies authenticate(const Request& /*request*/) { return joined(acceptance(), verifyHolder()); }

  Replies complete(const Request& request) {
    const std::string answer = hex(request.data).substr(2 * commandsOf(dialect_).hostAnswerOffset);
    const bool reachedHost = answer.starts_with(dialect_ == ChipDialect::kTz9120 ? "00" : "01");
    responseCode_ = reachedHost ? answer.substr(6, 4) : ascii("Z3");
    const bool approved = responseCode_ == ascii("00") && !card_.declinesAtCompletion;
    cryptogramType_ = approved ? "40" : "00";
    return joined(acceptance(), {prompt(approved ? kSaysApproved : kSaysDeclined),
                                 result(approved ? kApproved : kDeclined)});
  }

  Replies takeChoice(const Request& /*request*/) {
    return answers(Awaited::kLanguage) ? readCard() : Replies{};
  }

  Replies takePin(const Request& /*request*/) {
    return answers(Awaited::kPin) ? askToGoOnline() : Replies{};
  }

  Replies retrieve(const Request& request) {
    const Buffer& list = request.data;
    std::string found;
    for (size_t at = commandsOf(dialect_).tagListOffset; at < list.size();) {
      const size_t begin = at;
      bool goesOn = (list[at++] & 0x1F) == 0x1F;
      while (goesOn && at < list.size()) goesOn = (list[at++] & 0x80) != 0;
      const std::string wanted = hex(std::span{list}.subspan(begin, at - begin));
      for (const auto& [tag, rest] : items()) found += tag == wanted ? tag + rest : "";
    }
    if (speaksZrg()) return {ok("00" + found)};
    return {ack(dialect_ == ChipDialect::kUxa ? found : uxaResultData(dialect_, 0, found))};
  }

  std::mutex mutex;

 private:
  enum class Awaited { kNothing, kLanguage, kPin };

  bool speaksZrg() const { return dialect_ >= ChipDialect::kZrg; }

  bool answers(Awaited request) {
    if (awaited_ != request) return false;
    awaited_ = Awaited::kNothing;
    return true;
  }

  static Replies joined(Replies first, const Replies& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
  }

  Replies acceptance() const {
    if (dialect_ == ChipDialect::kUxa) return {ack()};
    return dialect_ == ChipDialect::kZrg ? Replies{status(kAccepted)} : Replies{};
  }

  Reply paced(const Reply& reply) const { return reply.after(card_.pace); }

  Reply prompt(int message) const {
    return paced(chipPrompt(dialect_, kPromptMode, be(0x8000 + message) + "1C"));
  }

  Reply result(int resultCode) const {
    std::string all;
    for (const auto& [tag, rest] : items()) all += tag + rest;
    return paced(chipResult(dialect_, resultCode, all));
  }

  Replies readCard() {
    cryptogramType_.clear();
    return joined({prompt(kSaysPleaseWait)}, dialect_ == ChipDialect::kTz9120
                                                 ? verifyHolder()
                                                 : Replies{result(kAuthenticate)});
  }

  Replies verifyHolder() {
    if (!card_.asksForPin || !speaksZrg()) return askToGoOnline();
    awaited_ = Awaited::kPin;
    const std::string request = "01" + field(kKsn) + field(ascii("4761739001010010")) +
                                field("04") + field("0C") + field(ascii("EN"));
    return {prompt(kSaysEnterPin), paced(zrg(0x61, 0x02, request))};
  }

  Replies askToGoOnline() {
    if (card_.declinesOffline) {
      cryptogramType_ = "00";
      return {prompt(kSaysDeclined), result(kDeclined)};
    }
    cryptogramType_ = "80";
    return {result(kGoOnline)};
  }

  /// Each tag with its length and value. A1 flags a masked value and C1 an encrypted one.
  std::vector<std::pair<std::string, std::string>> items() const {
    const auto value = [](std::string_view text) {
      return be(sizeOf(text), 1) + std::string{text};
    };
    std::vector<std::pair<std::string, std::string>> all{
        {"DFEE12", value(kKsn)},
        {"4F", value(kAid)},
        {"50", value(ascii("TEST CREDIT"))},
        {"57", "A1" + value(std::string{kMaskedPan} + "D2912201CCCCCCCCCC")},
        {"57", "C1" + value("3F1A6C09B7E2554D8A90C41E77D2036BA5581CF0629E4B13")},
        {"5A", "A1" + value(kMaskedPan)},
        {"5A", "C1" + value("9D47E0B3125AC86F34D17B0E92A6C558")},
        {"5F20", value(ascii("CARDHOLDER/TEST"))},
        {"5F24", value("291231")},
        {"5F2A", value("0840")},
        {"5F34", value("01")},
        {"82", value("3C00")},
        {"84", value(kAid)},
        {"9A", value("250115")},
        {"9C", value(type_)},
        {"9F02", value(amount_)},
        {"9F03", value(otherAmount_)},
        {"9F1A", value("0840")},
        {"9F1E", value(ascii("SIM00001"))},
        {"9F39", value("05")}};
    if (!cryptogramType_.empty()) {
      all.insert(all.end(), {{"95", value("0000008000")},
                             {"9F10", value("06010A03A00000")},
                             {"9F26", value("5B7C21E48D0F63" + cryptogramType_)},
                             {"9F27", value(cryptogramType_)},
                             {"9F34", value(card_.asksForPin ? "420300" : "1E0300")},
                             {"9F36", value(be(counter_))},
                             {"9F37", value("6E2B91D4")}});
    }
    if (!responseCode_.empty()) all.emplace_back("8A", value(responseCode_));
    return all;
  }

  const ChipDialect dialect_;
  const ChipCard card_;
  Awaited awaited_ = Awaited::kNothing;
  int counter_ = 0;
  std::string amount_;
  std::string otherAmount_;
  std::string type_;
  std::string cryptogramType_;
  std::string responseCode_;
};

}  // namespace

void playChipCard(Reader& reader, ChipDialect dialect, ChipCard card) {
  const auto kernel = std::make_shared<Kernel>(dialect, card);
  const auto route = [&](const std::string& prefix, Replies (Kernel::*handle)(const Request&)) {
    if (prefix.empty()) return;
    reader.on(prefix, [kernel, handle](const Request& request) {
      const std::lock_guard lock{kernel->mutex};
      return (*kernel.*handle)(request);
    });
  };

  const Commands commands = commandsOf(dialect);
  for (const std::string& start : commands.starts) route(start, &Kernel::start);
  route(commands.authenticate, &Kernel::authenticate);
  route(commands.complete, &Kernel::complete);
  route(commands.retrieve, &Kernel::retrieve);
  route(commands.displayAnswer, &Kernel::takeChoice);
  route("61-02", &Kernel::takePin);

  // The slot's status in each dialect: a card is seated.
  reader.on("724624", {ack("02")});
  reader.on("764661", {ack(repeat("00", 7) + "01 00")});
  reader.on("60-14", {ok("02")});
}

Reply chipResult(ChipDialect dialect, int resultCode, std::string_view items) {
  const std::string coded = "DFEE25 02" + be(resultCode) + std::string{items};
  switch (dialect) {
    case ChipDialect::kZrg: return zrg(0x60, 0x00, "00" + coded);
    case ChipDialect::kTz9120:
      // A final result begins with three empty fields.
      return resultCode == kGoOnline ? zrg(0x02, 0x30, "00" + coded)
                                     : zrg(0x02, 0x00, "000000 00" + coded);
    default: return uxa("06" + uxaResultData(dialect, resultCode, std::string{items}));
  }
}

Reply chipPrompt(ChipDialect dialect, int mode, std::string_view message) {
  const bool isHalvard = dialect == ChipDialect::kHalvard;
  const int values = !isHalvard ? 1 : mode == kPromptMode ? 0 : 2;
  const std::string body =
      be(mode, 1) + repeat(field("1E"), values) + field(ascii("EN")) + field(message) + field("");
  if (dialect >= ChipDialect::kZrg) return zrg(0x61, 0x01, body);
  return uxa((isHalvard ? "27 46 B0" : "49 72 01") + field(body));
}

}  // namespace nvk::sim

/*
 * Puts arbitrary text before a freshly made entry, and into its name and memo, then checks that
 * reading the records still ends with that entry intact.
 */
#include "gateway/posting.h"
#include "gateway/store/records.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::gateway;

namespace {

constexpr std::string_view kId = "2024_05_06_07_08_09_123";

/// Whatever a file holds, and whatever a card is called, the entry stored next is read back.
void check(Gateway gateway, std::string_view text) {
  const std::string added = entryText(gateway, {.id = kId, .name = text, .memo = text});
  // The newline ends any unfinished line in the text, so that the added entry starts on its own.
  const std::string records = std::string{text} + '\n' + added;

  std::string_view rest = records;
  Entry last;
  while (const std::optional<Entry> entry = nextEntry(gateway, rest)) {
    FUZZ_CHECK(entry->id.find_first_not_of("0123456789_") == std::string_view::npos);
    // A URL read from a damaged or forged entry must not lead outside the configured merchant
    // address.
    if (const auto to = destinationOfStored(Gateway::kWorldNet, entry->url, entry->method, "")) {
      FUZZ_CHECK(to->url()->starts_with("https://gateway/merchant/"));
    }
    last = *entry;
  }
  FUZZ_CHECK(last.whole == added && last.memo == asEntryValue(text));
}

}  // namespace

FUZZ_TARGET(input) {
  storeSetting("NVK_WORLDNET_URL", "https://gateway/merchant");
  check(Gateway::kWorldPay, asText(input));
  check(Gateway::kWorldNet, asText(input));
}

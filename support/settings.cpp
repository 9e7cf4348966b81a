#include "support/settings.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "support/bytes.h"
#include "support/console.h"
#include "support/shared.h"

namespace nvk {
namespace {

// In the order of `Setting`.
constexpr std::array kNames{
    "NVK_VERIFY_PAYLOAD",
    "NVK_RKI_URL",
    "NVK_RKI_DEMO_URL",
    "NVK_FTPS_KEY_PASSPHRASE",
    "NVK_LOADER_ENTRY",
    "NVK_WORLDPAY_TRANSACTION_URL",
    "NVK_WORLDPAY_TRANSACTION_CERT_URL",
    "NVK_WORLDPAY_SERVICES_URL",
    "NVK_WORLDPAY_SERVICES_CERT_URL",
    "NVK_WORLDPAY_TRANSACTION_XMLNS",
    "NVK_WORLDPAY_SERVICES_XMLNS",
    "NVK_WORLDNET_URL",
    "NVK_WORLDNET_TEST_URL",
};
static_assert(kNames.size() == static_cast<size_t>(Setting::kWorldNetTestUrl) + 1);

Shared<std::array<std::optional<std::string>, kNames.size()>> values;

}  // namespace

const char* settingName(Setting which) { return kNames[static_cast<size_t>(which)]; }

bool storeSetting(std::string_view name, std::optional<std::string> value) {
  const auto* const found = std::find(kNames.begin(), kNames.end(), name);
  if (found == kNames.end()) return false;
  values.with([&](auto& all) { all[found - kNames.begin()] = std::move(value); });
  return true;
}

std::optional<std::string> setting(Setting which) {
  auto value = values.with([&](const auto& all) { return all[static_cast<size_t>(which)]; });
  if (!value) value = textOf(std::getenv(settingName(which)));
  return value->empty() ? std::nullopt : value;
}

std::optional<std::string> requiredSetting(Setting which) {
  auto value = setting(which);
  if (!value) print("The setting %s is not set\n", settingName(which));
  return value;
}

}  // namespace nvk

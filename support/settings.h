// Addresses and secrets. None has a built-in value.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nvk {

enum class Setting {
  kVerifyPayload,
  kRkiUrl,
  kRkiDemoUrl,
  kFtpsKeyPassphrase,
  kLoaderEntry,
  kWorldPayTransactionUrl,
  kWorldPayTransactionCertUrl,
  kWorldPayServicesUrl,
  kWorldPayServicesCertUrl,
  kWorldPayTransactionXmlns,
  kWorldPayServicesXmlns,
  kWorldNetUrl,
  kWorldNetTestUrl,
};

const char* settingName(Setting which);

/// Sets a setting by its name, or unsets it with nothing. False for an unknown name.
bool storeSetting(std::string_view name, std::optional<std::string> value);

/// What was set, else the environment variable of the same name. An empty value is no value.
std::optional<std::string> setting(Setting which);

/// As setting(), for an operation that cannot do without it: prints a line that names it when
/// unset.
std::optional<std::string> requiredSetting(Setting which);

}  // namespace nvk

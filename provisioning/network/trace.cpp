#include "provisioning/network/trace.h"

#include <algorithm>
#include <array>
#include <utility>

#include "provisioning/network/lines.h"
#include "support/text.h"

namespace nvk {
namespace {

constexpr auto kNowhere = std::string_view::npos;
constexpr std::string_view kMask = "***";

constexpr std::string_view kLoginChallenge = "334";
constexpr std::array<std::string_view, 3> kLoginCommands{"PASS ", "ACCT ", "AUTH "};

/// A header or parameter whose name holds one of these has a secret for its value.
constexpr std::array<std::string_view, 8> kSecretNames{
    "authorization", "password", "token", "secret", "cookie", "apikey", "api-key", "api_key"};

/// Where the value of the first secret header or parameter begins. It is looked for anywhere in the
/// line, because libcurl repeats the headers of an HTTP/2 request inside its remarks.
size_t findSecretValue(std::string_view line) {
  const std::string lower = lowerCase(line);
  size_t first = kNowhere;
  for (const std::string_view name : kSecretNames) first = std::min(first, lower.find(name));
  const size_t sign = lower.find_first_of(":=", first);
  return sign != kNowhere ? sign + 1 : kNowhere;
}

size_t findLoginArgument(std::string_view command) {
  for (const std::string_view login : kLoginCommands) {
    if (command.starts_with(login)) return login.size();
  }
  return kNowhere;
}

/// Masks the "user:password" of a URL, such as a proxy's.
std::string withoutUrlLogin(std::string line) {
  constexpr std::string_view kSchemeEnd = "://";
  const size_t scheme = line.find(kSchemeEnd);
  const size_t at = line.rfind('@');
  if (scheme == kNowhere || at == kNowhere || at < scheme) return line;
  const size_t login = scheme + kSchemeEnd.size();
  return line.replace(login, at - login, kMask);
}

}  // namespace

std::string NetworkTrace::linesOf(Kind kind, std::string_view text) {
  std::string whole{text};
  if (kind == Kind::kSent) {
    whole.insert(0, unfinished_);
    const size_t finished = whole.rfind('\n') + 1;
    unfinished_ = whole.substr(finished);
    whole.resize(finished);
  }

  std::string lines;
  for (std::string& line : split(whole, '\n')) {
    if (line.ends_with('\r')) line.pop_back();
    lines += std::string{static_cast<char>(kind), ' '} + shown(kind, line) + '\n';
  }
  return lines;
}

std::string NetworkTrace::shown(Kind kind, std::string_view whole) {
  std::string line = withoutUrlLogin(std::string{whole});
  size_t secret = findSecretValue(line);
  if (kind == Kind::kReceived) challenged_ = line.starts_with(kLoginChallenge);
  if (kind == Kind::kSent) {
    secret = std::exchange(challenged_, false) ? 0 : std::min(secret, findLoginArgument(line));
  }
  return secret != kNowhere ? line.replace(secret, line.size(), kMask) : line;
}

}  // namespace nvk

#include "tests/provisioning/network/network_fixture.h"

#include <curl/curl.h>

#include <cstdarg>

namespace nvk::test {
namespace {

std::atomic<bool> isAuthorityInstalled;
std::atomic<bool> areSilenceLimitsShort;

}  // namespace

void installTestAuthority() { isAuthorityInstalled = true; }
void shortenSilenceLimits() { areSilenceLimitsShort = true; }

std::string tracedBy(const std::function<void()>& action) {
  NVK_EnableLogging(NVK_LOG_NETWORK, NVK_LOG_TO_CONSOLE);
  testing::internal::CaptureStderr();
  action();
  NVK_DisableLogging();
  return testing::internal::GetCapturedStderr();
}

}  // namespace nvk::test

// The path of the system's store is compiled into libcurl, and a test must not write there. So the
// linker's --wrap has each real handle begin with another default.
extern "C" {
decltype(curl_easy_init) __real_curl_easy_init, __wrap_curl_easy_init;
decltype(curl_easy_setopt) __real_curl_easy_setopt;
CURLcode __wrap_curl_easy_setopt(CURL* handle, int number, ...);
}

CURL* __wrap_curl_easy_init() {
  CURL* const handle = __real_curl_easy_init();
  if (nvk::test::isAuthorityInstalled) curl_easy_setopt(handle, CURLOPT_CAINFO, "pki/ca/ca.pem");
  return handle;
}

// Every option reaches the real handle. Its number tells the type of its value.
CURLcode __wrap_curl_easy_setopt(CURL* handle, int number, ...) {
  const auto option = static_cast<CURLoption>(number);
  const auto set = [&](auto value) { return __real_curl_easy_setopt(handle, option, value); };
  const bool isSilenceLimit =
      option == CURLOPT_SERVER_RESPONSE_TIMEOUT || option == CURLOPT_LOW_SPEED_TIME;
  if (isSilenceLimit && nvk::test::areSilenceLimitsShort) return set(1L);

  va_list rest;
  va_start(rest, number);
  const CURLcode result = number < CURLOPTTYPE_OBJECTPOINT ? set(va_arg(rest, long))
                          : number < CURLOPTTYPE_OFF_T     ? set(va_arg(rest, void*))
                                                           : set(va_arg(rest, curl_off_t));
  va_end(rest);
  return result;
}

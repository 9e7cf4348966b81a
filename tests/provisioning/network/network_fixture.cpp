#include "tests/provisioning/network/network_fixture.h"

#include <curl/curl.h>

namespace nvk::test {
namespace {

std::atomic<bool> isAuthorityInstalled;

}  // namespace

void installTestAuthority() { isAuthorityInstalled = true; }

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
}

CURL* __wrap_curl_easy_init() {
  CURL* const handle = __real_curl_easy_init();
  if (nvk::test::isAuthorityInstalled) curl_easy_setopt(handle, CURLOPT_CAINFO, "pki/ca/ca.pem");
  return handle;
}

// The network transfers that an application can ask for.

#include "provisioning/network/http.h"
#include "support/bytes.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr const char* kAnswerFile = "response";
constexpr size_t kLongestCaPath = 99;

std::atomic<HTTPDataCallback> s_pv4Comm_f;

Lines headerLines(const char* text, int count) {
  Lines lines = split(text, NVK_HEADER_SEPARATOR[0]);
  if (count < lengthOf(lines)) lines.resize(count);
  return lines;
}

}  // namespace

int comm_httpRequest(const char* url, const char* method, int timeout, const char* headers,
                     int headerCount, const char* data, int dataLen, int async,
                     HTTPDataCallback callback) {
  if (url == nullptr) return COMM_RESULT_BAD_URL;
  if (method == nullptr) return COMM_RESULT_BAD_METHOD;
  if (headers == nullptr || headerCount < 0) return COMM_RESULT_BAD_HEADERS;
  if (data == nullptr || dataLen < 0) return COMM_RESULT_BAD_BODY;
  if (!inRange(async, 0, 1)) return COMM_RESULT_BAD_ASYNC_FLAG;

  return guarded(COMM_RESULT_FAILED, [&] {
    const HttpRequest request{url, method, Seconds{timeout}, headerLines(headers, headerCount),
                              data};
    return async != 0 ? fetchInBackground(request, callback) : fetchToFile(request, kAnswerFile);
  });
}

int comm_pingURL(int timeout, const char* url) {
  if (url == nullptr) return COMM_RESULT_BAD_URL;

  return guarded(COMM_RESULT_FAILED, [&] {
    const CommResultCode result = fetch({url, "HEAD", Seconds{timeout}}).code;
    const bool isPassedOn = result == COMM_RESULT_OK || result == COMM_RESULT_INIT_FAILED;
    return isPassedOn ? result : COMM_RESULT_FAILED;
  });
}

void comm_setCAPath(const char* path) {
  std::string_view folder = textOf(path);
  if (folder.size() > kLongestCaPath) folder = {};
  if (folder.ends_with('/')) folder.remove_suffix(1);
  guarded([&] { setCaFolder(std::string{folder}); });
}

void comm_registerV4Callback(HTTPDataCallback callback) {
  if (callback != nullptr) s_pv4Comm_f = callback;
}

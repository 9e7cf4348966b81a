#include "provisioning/network/http.h"

#include <climits>

#include "provisioning/network/transfer.h"
#include "support/file.h"
#include "support/shared.h"
#include "support/worker.h"

namespace nvk {
namespace {

/// libcurl counts milliseconds in an int.
constexpr Seconds kLongestTimeout = std::chrono::duration_cast<Seconds>(Millis{INT_MAX});

Shared<std::string> capath;

class HttpTransfer : public Transfer {
 public:
  explicit HttpTransfer(const HttpRequest& request) : Transfer("http,https", request.url.c_str()) {
    setList(CURLOPT_HTTPHEADER, request.headers);
    set(CURLOPT_TIMEOUT,
        static_cast<long>(std::clamp(request.timeout, 0s, kLongestTimeout).count()));
    setTrust(capath.load());
    setMethod(request.method, request.body);
  }

  CommResultCode run(Sink sink) {
    receiveInto(std::move(sink));
    return perform({{CURLE_COULDNT_RESOLVE_HOST, COMM_RESULT_BAD_URL},
                    {CURLE_OPERATION_TIMEDOUT, COMM_RESULT_TIMEOUT},
                    kUntrustedServer});
  }

 private:
  void setTrust(const std::string& folder) {
    set(CURLOPT_SSL_VERIFYPEER, 1L);
    if (folder.empty()) return;
    set(CURLOPT_CAPATH, folder.c_str());
    // Otherwise the system's bundle would be trusted beside the folder.
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
  }

  void setMethod(const std::string& method, const std::string& body) {
    const bool isPost = method == "POST";
    const bool isHead = method == "HEAD";
    if (isPost || method == "PATCH") {
      set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
      set(CURLOPT_COPYPOSTFIELDS, body.c_str());
    }
    if (isHead) set(CURLOPT_NOBODY, 1L);
    if (isPost || isHead) {
      set(CURLOPT_HEADER, 1L);
    } else {
      set(CURLOPT_CUSTOMREQUEST, method.c_str());
    }
  }
};

void threadProcHTTPRequest(HttpTransfer& transfer, HTTPDataCallback callback) {
  transfer.run([callback](Bytes piece) {
    if (callback != nullptr) callback(asText(piece).data(), lengthOf(piece));
    return true;
  });
}

CommResultCode checkLines(const HttpRequest& request) {
  if (hasLineBreak(request.method)) return COMM_RESULT_BAD_METHOD;
  if (std::ranges::any_of(request.headers, hasLineBreak)) return COMM_RESULT_BAD_HEADERS;
  return COMM_RESULT_OK;
}

}  // namespace

HttpAnswer fetch(const HttpRequest& request) {
  if (const CommResultCode refusal = checkLines(request)) return {refusal};

  HttpAnswer answer;
  answer.code = HttpTransfer{request}.run([&](Bytes piece) {
    if (piece.size() > kLongestOwnAnswer - answer.text.size()) return false;
    answer.text += asText(piece);
    return true;
  });
  if (!answer.ok()) answer.text.clear();
  return answer;
}

CommResultCode fetchToFile(const HttpRequest& request, const char* path) {
  if (const CommResultCode refusal = checkLines(request)) return refusal;
  HttpTransfer transfer{request};
  if (!transfer.exists()) return COMM_RESULT_INIT_FAILED;
  File file = createPrivateFile(path);
  if (!file) return COMM_RESULT_FAILED;

  const CommResultCode result =
      transfer.run([&](Bytes piece) { return writeAll(file.get(), piece); });
  file.reset();
  // Emptied again, so that half an answer cannot pass for a whole one.
  if (result != COMM_RESULT_OK) createPrivateFile(path);
  return result;
}

CommResultCode fetchInBackground(const HttpRequest& request, HTTPDataCallback callback) {
  if (const CommResultCode refusal = checkLines(request)) return refusal;
  auto transfer = std::make_unique<HttpTransfer>(request);
  if (!transfer->exists()) return COMM_RESULT_INIT_FAILED;

  const int error = startWorker(
      [owned = std::move(transfer), callback] { threadProcHTTPRequest(*owned, callback); });
  return error == 0 ? COMM_RESULT_OK : COMM_RESULT_NO_THREAD;
}

void setCaFolder(std::string folder) { capath.store(std::move(folder)); }

}  // namespace nvk

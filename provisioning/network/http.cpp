#include "provisioning/network/http.h"

#include <climits>

#include "provisioning/network/chunks.h"
#include "provisioning/network/transfer.h"
#include "support/file.h"
#include "support/shared.h"
#include "support/text.h"
#include "support/worker.h"

namespace nvk {
namespace {

/// libcurl counts milliseconds in an int.
constexpr Seconds kLongestTimeout = std::chrono::duration_cast<Seconds>(Millis{INT_MAX});

Shared<std::string> capath;

/// Tells the status and header lines of an answer from the trailer lines that may follow a chunked
/// body, which libcurl hands over in the same way. Those are no part of the answer: kept, they
/// would stand behind its body, as if they were of it.
class HeaderLines {
 public:
  /// False for a trailer line.
  bool take(Bytes piece) {
    const std::string_view line = asText(piece);
    // Each block of header lines ends with an empty line; only an interim answer's is followed by
    // another status line.
    if (isBlockOver_ && !line.starts_with(kStatusLineStart)) return false;
    if (line.starts_with(kStatusLineStart)) isChunked_ = false;
    // As for libcurl, which finds the end of the body by the same lines, one that names chunks is
    // enough, whatever the others say.
    const std::string lower = lowerCase(line);
    if (lower.starts_with(kTransferEncoding) && contains(lower, kChunked)) isChunked_ = true;
    isBlockOver_ = line == "\r\n" || line == "\n";
    return true;
  }

  /// Whether the answer's body comes in chunks.
  bool isChunked() const { return isChunked_; }

 private:
  static constexpr std::string_view kStatusLineStart = "HTTP/";
  static constexpr std::string_view kTransferEncoding = "transfer-encoding:";
  static constexpr std::string_view kChunked = "chunked";
  bool isBlockOver_ = false;
  bool isChunked_ = false;
};

class HttpTransfer : public Transfer {
 public:
  explicit HttpTransfer(const HttpRequest& request) : Transfer("http,https", request.url.c_str()) {
    setList(CURLOPT_HTTPHEADER, request.headers);
    set(CURLOPT_TIMEOUT,
        static_cast<long>(std::clamp(request.timeout, 0s, kLongestTimeout).count()));
    setTrust(capath.load());
    setMethod(request.method, request.body);
    if (request.isBodyAlone) {
      keepsHeaders_ = false;
      // The chunks are taken apart here, so that the end of the body is known whatever comes
      // behind it.
      set(CURLOPT_HTTP_TRANSFER_DECODING, 0L);
      decodesChunks_ = true;
    }
  }

  CommResultCode run(const Sink& sink) { return run(sink, sink); }

  /// The status and header lines, where the method keeps them, go to `headers`; trailer lines go
  /// nowhere.
  CommResultCode run(Sink body, Sink headers) {
    if (decodesChunks_) {
      chunks_.emplace(body);
      body = [this, plain = std::move(body)](Bytes piece) {
        return lines_.isChunked() ? chunks_->take(piece) : plain(piece);
      };
    }
    receiveInto(std::move(body));
    receiveHeadersInto([this, kept = keepsHeaders_ ? std::move(headers) : Sink{}](Bytes piece) {
      return !lines_.take(piece) || !kept || kept(piece);
    });
    return perform({{CURLE_COULDNT_RESOLVE_HOST, COMM_RESULT_BAD_URL},
                    {CURLE_OPERATION_TIMEDOUT, COMM_RESULT_TIMEOUT},
                    kUntrustedServer});
  }

  /// Whether the body came whole although the transfer failed: its last chunk had come, and the
  /// failure was among the trailer lines behind it.
  bool isBodyWhole() const { return lines_.isChunked() && chunks_ && chunks_->isWhole(); }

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
    keepsHeaders_ = isPost || isHead;
    if (!keepsHeaders_) set(CURLOPT_CUSTOMREQUEST, method.c_str());
  }

  bool keepsHeaders_ = false;
  bool decodesChunks_ = false;
  HeaderLines lines_;
  std::optional<ChunkedBody> chunks_;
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
  size_t headerSize = 0;
  const auto keep = [&](Bytes piece, size_t& kept, size_t most) {
    if (piece.size() > most - kept) return false;
    kept += piece.size();
    answer.text += asText(piece);
    return true;
  };
  size_t bodySize = 0;
  const auto keepBody = [&](Bytes piece) {
    if (bodySize == 0) answer.bodyAt = answer.text.size();
    return keep(piece, bodySize, kLongestOwnAnswer);
  };
  HttpTransfer transfer{request};
  answer.code = transfer.run(
      keepBody, [&](Bytes piece) { return keep(piece, headerSize, kLongestOwnHeaders); });
  if (!answer.ok() && !transfer.isBodyWhole()) answer.text.clear();
  if (bodySize == 0) answer.bodyAt = answer.text.size();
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

// HTTP and HTTPS requests. The library's own go through fetch(), so that their answers, which hold
// tokens and keys, never lie on disk and cannot be swapped for those of an application's request.
#pragma once

#include <string>

#include "norvik/comm.h"
#include "provisioning/network/lines.h"
#include "support/clock.h"

namespace nvk {

/// What comm_httpRequest says about methods, line breaks, time limits, results and the form of the
/// answer holds here too.
struct HttpRequest {
  std::string url;
  std::string method;
  Seconds timeout;
  Lines headers = {};  ///< libcurl leaves out a line without a colon.
  std::string body = {};
  /// Keeps no status or header lines, whatever the method, so that they cannot count against the
  /// answer; libcurl itself refuses more than 300 KiB of them, before the body. A body in chunks
  /// whose last chunk has come is kept even when the transfer then fails among its trailer lines.
  bool isBodyAlone = false;
};

struct HttpAnswer {
  CommResultCode code = COMM_RESULT_OK;
  /// What the file "response" would hold: nothing after a failure, unless the body had come whole.
  std::string text = {};
  size_t bodyAt = 0;  ///< Where the body begins in `text`, behind the status and header lines.

  bool ok() const { return code == COMM_RESULT_OK; }
  std::string_view body() const { return std::string_view{text}.substr(bodyAt); }
};

/// The most that fetch() takes of an answer's body: ample for a gateway or key service, and far
/// below what would exhaust the till's memory.
constexpr size_t kLongestOwnAnswer = 1024 * 1024;

/// The most that it takes of the status and header lines, where they are kept.
constexpr size_t kLongestOwnHeaders = 64 * 1024;

/// Sends the request and waits for the whole answer. Any number of threads may do so at once. An
/// answer whose body grows beyond kLongestOwnAnswer, or whose kept header lines grow beyond
/// kLongestOwnHeaders, ends the transfer with 20.
HttpAnswer fetch(const HttpRequest& request);

/// As fetch(), with the answer in a private file. Nothing is sent when that cannot be created.
CommResultCode fetchToFile(const HttpRequest& request, const char* path);

/// Leaves the request to a thread of its own, which hands the answer to `callback` piece by piece.
CommResultCode fetchInBackground(const HttpRequest& request, HTTPDataCallback callback);

/// The folder of the authorities that HTTPS requests trust; empty for the system's.
void setCaFolder(std::string folder);

}  // namespace nvk

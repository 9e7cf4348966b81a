// The network transfers that an application can ask for.

#include "provisioning/network/ftp.h"
#include "provisioning/network/http.h"
#include "provisioning/network/mail.h"
#include "support/bytes.h"
#include "support/guarded.h"

using namespace nvk;

namespace {

constexpr const char* kAnswerFile = "response";
constexpr size_t kLongestCaPath = 99;

constexpr char kAddressSeparator = ';';
constexpr const char* kDefaultSubject = "SMTP example message";
constexpr const char* kDefaultBody = "This is a test from the NORVIK SMTP server.";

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
    // Whether anything answers, whatever the size of its header lines.
    const CommResultCode result =
        fetch({.url = url, .method = "HEAD", .timeout = Seconds{timeout}, .isBodyAlone = true})
            .code;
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

int comm_downloadFTP(const char* url, const char* user, const char* password, const char* localFile,
                     FTPProgressCallback progress) {
  if (url == nullptr) return COMM_RESULT_BAD_URL;
  return guarded(COMM_RESULT_FAILED, [&] {
    return download({url, {user, password}, localFile, progress});
  });
}

int comm_uploadFTP(const char* url, const char* user, const char* password, const char* localFile,
                   FTPProgressCallback progress) {
  if (url == nullptr) return COMM_RESULT_BAD_URL;
  if (localFile == nullptr) return COMM_RESULT_LOCAL_FILE;
  return guarded(COMM_RESULT_FAILED, [&] {
    return upload({url, {user, password}, localFile, progress});
  });
}

int comm_sendEmail(const char* url, const char* user, const char* password, int useSSL,
                   const char* from, const char* to, const char* cc, const char* subject,
                   const char* body) {
  if (url == nullptr) return COMM_RESULT_BAD_MAIL_URL;
  if (!inRange(useSSL, 0, 1)) return COMM_RESULT_BAD_SSL_FLAG;
  if (from == nullptr || hasLineBreak(from)) return COMM_RESULT_BAD_SENDER;
  if (to == nullptr || hasLineBreak(to)) return COMM_RESULT_BAD_RECIPIENTS;
  if (hasLineBreak(textOf(cc))) return COMM_RESULT_BAD_CC;
  if (hasLineBreak(textOf(subject))) return COMM_RESULT_FAILED;

  return guarded(COMM_RESULT_FAILED, [&] {
    const Mail mail{.from = from,
                    .to = split(to, kAddressSeparator),
                    .cc = split(textOf(cc), kAddressSeparator),
                    .subject = subject != nullptr ? subject : kDefaultSubject,
                    .body = body != nullptr ? body : kDefaultBody};
    return sendMail({url, {user, password}, useSSL != 0}, mail);
  });
}

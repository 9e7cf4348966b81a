#include "provisioning/network/ftp.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "link/poslog.h"
#include "support/amount.h"
#include "support/clock.h"
#include "support/file.h"
#include "support/settings.h"
#include "support/text.h"

namespace nvk {
namespace {

constexpr const char* kDefaultTarget = "temp";
constexpr const char* kClientCertificate = "clientCert.pem";
constexpr const char* kClientKey = "privateKey.pem";

enum class Direction { kDownload, kUpload };

/// Nothing when the key is encrypted and the setting is missing. A null passphrase is never handed
/// on, because the TLS library would then wait for someone to type one.
std::optional<std::string> keyPassphrase(const std::string& key) {
  // Both forms of PEM say so in their head.
  const bool isEncrypted = contains(key, "ENCRYPTED");
  return isEncrypted ? requiredSetting(Setting::kFtpsKeyPassphrase) : "";
}

/// libcurl copies the bytes before set() returns.
curl_blob blobOf(std::string& content) { return {content.data(), content.size(), CURL_BLOB_COPY}; }

class FtpTransfer : public Transfer {
 public:
  FtpTransfer(const FtpRequest& request, Direction direction)
      : Transfer("ftp,ftps", request.url),
        direction_(direction),
        isSecure_(textOf(request.url).starts_with("ftps:")),
        progress_(request.progress) {
    if (request.login.user != nullptr) logIn(request.login);
    giveUpOnSilence();
    set(CURLOPT_XFERINFOFUNCTION, onProgress);
    set(CURLOPT_XFERINFODATA, this);
    set(CURLOPT_NOPROGRESS, 0L);
  }

  CommResultCode run() {
    if (isSecure_ && !useClientCertificate()) return COMM_RESULT_FAILED;
    const CURLcode noRemoteFile = direction_ == Direction::kDownload ? CURLE_REMOTE_FILE_NOT_FOUND
                                                                     : CURLE_FTP_COULDNT_RETR_FILE;
    return perform({{noRemoteFile, COMM_RESULT_REMOTE_FILE},
                    {CURLE_FTP_ACCEPT_TIMEOUT, COMM_RESULT_ACCEPT_TIMEOUT},
                    kLoginDenied,
                    kUntrustedServer});
  }

 private:
  /// The files are read here, as the library reads its own files, and handed over as bytes: the
  /// TLS library would open them by name, and wait for ever on a FIFO.
  bool useClientCertificate() {
    std::optional<std::string> certificate = readFile(kClientCertificate);
    std::optional<std::string> key = readFile(kClientKey);
    if (!certificate || !key) {
      NVK_LOG("The client certificate %s or its key %s cannot be read\n", kClientCertificate,
              kClientKey);
      return false;
    }
    const std::optional<std::string> passphrase = keyPassphrase(*key);
    if (!passphrase) return false;
    curl_blob certificateBytes = blobOf(*certificate);
    curl_blob keyBytes = blobOf(*key);
    set(CURLOPT_SSLCERT_BLOB, &certificateBytes);
    set(CURLOPT_SSLCERTTYPE, "PEM");
    set(CURLOPT_SSLKEY_BLOB, &keyBytes);
    set(CURLOPT_SSLKEYTYPE, "PEM");
    set(CURLOPT_KEYPASSWD, passphrase->c_str());
    set(CURLOPT_USE_SSL, long{CURLUSESSL_ALL});
    return true;
  }

  static int onProgress(FtpTransfer* self, curl_off_t toReceive, curl_off_t received,
                        curl_off_t toSend, curl_off_t sent) {
    if (self->direction_ == Direction::kDownload) {
      self->progress_.observe(received, toReceive);
    } else {
      self->progress_.observe(sent, toSend);
    }
    return 0;
  }

  Direction direction_;
  bool isSecure_;
  FtpProgress progress_;
};

/// Is created by the first write, so that a download which never begins spares an older file.
class DownloadTarget {
 public:
  explicit DownloadTarget(const char* path) : path_(path) {}

  bool write(Bytes piece) {
    if (!file_) file_ = create();
    return file_ && writeAll(file_.get(), piece);
  }

  /// An empty remote file brings no piece, and must replace the older file all the same.
  bool finish() { return write({}) && std::fclose(file_.release()) == 0; }

 private:
  File create() const {
    return path_ != nullptr ? openForWriting(path_) : createPrivateFile(kDefaultTarget);
  }

  const char* path_;
  File file_;
};

/// Closes a socket of an upload once the server has closed its end.
///
/// A TLS 1.3 server sends session tickets on the data connection, which libcurl leaves unread. A
/// plain close would then reset the connection and drop what has not been delivered yet, and some
/// servers confirm the shortened file as complete.
int closeAfterServer(void* /*context*/, curl_socket_t socket) {
  constexpr Millis kLongestWait = 60s;
  constexpr Millis kStep = 1s;

  bool isOpen = shutdown(socket, SHUT_WR) == 0;
  for (const Deadline deadline{kLongestWait}; isOpen && !deadline.passed();) {
    pollfd readable{socket, POLLIN, 0};
    if (poll(&readable, 1, static_cast<int>(kStep.count())) <= 0) continue;
    std::array<char, BUFSIZ> unwanted;
    const ssize_t count = recv(socket, unwanted.data(), unwanted.size(), MSG_DONTWAIT);
    isOpen = count > 0 || (count < 0 && errno == EAGAIN);
  }
  return close(socket);
}

void logUploadSpeed(const Transfer& transfer) {
  constexpr int kDecimals = 3;
  constexpr double kMicrosPerSecond = 1e6;
  const auto speed = static_cast<double>(transfer.figure(CURLINFO_SPEED_UPLOAD_T));
  const auto micros = static_cast<double>(transfer.figure(CURLINFO_TOTAL_TIME_T));
  NVK_LOG("Speed: %s bytes/sec during %s seconds", formatAmount(speed, kDecimals).c_str(),
          formatAmount(micros / kMicrosPerSecond, kDecimals).c_str());
}

int saturated(int64_t count) { return static_cast<int>(std::min<int64_t>(count, INT32_MAX)); }

}  // namespace

void FtpProgress::observe(int64_t done, int64_t total) {
  if (callback_ == nullptr || done == reported_ || (done == 0 && total == 0)) return;
  reported_ = done;
  const FTPProgressKind underWay = done == total ? FTP_PROGRESS_COMPLETE : FTP_PROGRESS_RUNNING;
  callback_(done == 0 ? FTP_PROGRESS_STARTED : underWay, saturated(done), saturated(total));
}

CommResultCode download(const FtpRequest& request) {
  DownloadTarget target{request.localFile};
  FtpTransfer transfer{request, Direction::kDownload};
  transfer.receiveInto([&](Bytes piece) { return target.write(piece); });
  if (const CommResultCode failure = transfer.run()) return failure;
  return target.finish() ? COMM_RESULT_OK : COMM_RESULT_FAILED;
}

CommResultCode upload(const FtpRequest& request) {
  const File file = openForReading(request.localFile);
  if (!file) return COMM_RESULT_LOCAL_FILE;
  struct stat status {};
  if (fstat(fileno(file.get()), &status) != 0) return COMM_RESULT_FAILED;
  // A folder opens but cannot be read, and by then the server would have emptied its file.
  if (S_ISDIR(status.st_mode)) return COMM_RESULT_LOCAL_FILE;

  FtpTransfer transfer{request, Direction::kUpload};
  transfer.set(CURLOPT_INFILESIZE_LARGE, curl_off_t{status.st_size});
  transfer.set(CURLOPT_CLOSESOCKETFUNCTION, closeAfterServer);
  transfer.uploadFrom([&](MutableBytes room) {
    const size_t count = std::fread(room.data(), 1, room.size(), file.get());
    return std::ferror(file.get()) == 0 ? std::optional{count} : std::nullopt;
  });
  const CommResultCode result = transfer.run();
  if (result == COMM_RESULT_OK) logUploadSpeed(transfer);
  return result;
}

}  // namespace nvk

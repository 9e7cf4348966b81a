// One file to or from an FTP or FTPS server.
#pragma once

#include "provisioning/network/transfer.h"

namespace nvk {

struct FtpRequest {
  const char* url;
  Login login;
  const char* localFile;  ///< A download may leave it null.
  FTPProgressCallback progress;
};

CommResultCode download(const FtpRequest& request);
CommResultCode upload(const FtpRequest& request);

/// Turns the counters that libcurl shows again and again into one report for each change.
class FtpProgress {
 public:
  explicit FtpProgress(FTPProgressCallback callback) : callback_(callback) {}

  void observe(int64_t done, int64_t total);

 private:
  FTPProgressCallback callback_;
  std::optional<int64_t> reported_;
};

}  // namespace nvk

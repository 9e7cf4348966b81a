// One libcurl transfer, with what HTTP, FTP and mail have in common.
#pragma once

#include <curl/curl.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <type_traits>

#include "norvik/comm.h"
#include "provisioning/network/lines.h"
#include "provisioning/network/trace.h"
#include "support/bytes.h"

namespace nvk {

/// A libcurl failure that has a result of its own.
struct KnownFailure {
  CURLcode failure;
  CommResultCode result;
};

constexpr KnownFailure kUntrustedServer{CURLE_PEER_FAILED_VERIFICATION,
                                        COMM_RESULT_UNTRUSTED_SERVER};
constexpr KnownFailure kLoginDenied{CURLE_LOGIN_DENIED, COMM_RESULT_LOGIN_DENIED};

/// Either may be null.
struct Login {
  const char* user;
  const char* password;
};

/// Is set up, performed once and dropped. libcurl copies the texts that it is given.
///
/// An option that libcurl refuses fails the whole transfer before anything is sent, since it may be
/// the one that keeps the transfer safe.
class Transfer {
 public:
  /// Takes a piece of what arrives; false stops the transfer.
  using Sink = std::function<bool(Bytes piece)>;

  /// Fills the start of `room` and returns how much that is: 0 at the end, nothing for a failure.
  using Source = std::function<std::optional<size_t>(MutableBytes room)>;

  /// `protocols` lists the URL schemes that are allowed, separated by commas.
  Transfer(const char* protocols, const char* url);

  // libcurl's callbacks hold its address.
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;

  /// False when libcurl could not make a handle.
  bool exists() const { return handle_ != nullptr; }

  template <typename Value>
  void set(CURLoption option, Value value) {
    static_assert(std::is_pointer_v<Value> || std::is_same_v<Value, long> ||
                      std::is_same_v<Value, curl_off_t>,
                  "libcurl reads a variadic argument as one of these");
    if (!exists() || curl_easy_setopt(handle_.get(), option, value) != CURLE_OK) {
      refusal_ = COMM_RESULT_FAILED;
    }
  }
  void setList(CURLoption option, const Lines& items);

  /// A login with a line break, which would add commands of its own, fails the transfer with 5.
  void logIn(Login login);

  /// For a transfer without a time limit: it fails when a reply of the server is two minutes late,
  /// or when no data have moved for as long.
  void giveUpOnSilence();

  /// Without a sink, what arrives is dropped.
  void receiveInto(Sink sink) { sink_ = std::move(sink); }
  /// The status and header lines of an HTTP answer, in their place before its body. Without this
  /// they go nowhere.
  void receiveHeadersInto(Sink sink);
  void uploadFrom(Source source);

  /// Runs the transfer to its end. A failure that is not among the `known` gives 20.
  CommResultCode perform(std::initializer_list<KnownFailure> known = {});

  /// A figure of the finished transfer, for the `_T` kinds of CURLINFO.
  int64_t figure(CURLINFO which) const;

 private:
  struct Release {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
  };

  static size_t onWrite(const uint8_t* data, size_t size, size_t count, Transfer* self);
  static size_t onHeader(const uint8_t* data, size_t size, size_t count, Transfer* self);
  static size_t onRead(uint8_t* room, size_t size, size_t count, Transfer* self);
  static int onDebug(CURL*, curl_infotype type, const char* text, size_t size, Transfer* self);

  Sink sink_;
  Sink headerSink_;
  Source source_;
  NetworkTrace trace_;
  std::vector<std::unique_ptr<curl_slist, Release>> lists_;
  CommResultCode refusal_ = COMM_RESULT_OK;
  std::unique_ptr<CURL, Release> handle_;  // Last: closing the connection still uses the rest.
};

}  // namespace nvk

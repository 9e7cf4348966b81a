#include "provisioning/network/transfer.h"

#include "link/poslog.h"
#include "support/file.h"
#include "support/guarded.h"

namespace nvk {
namespace {

CURL* newHandle() {
  // Never undone: the application may use libcurl too, and a request may run until the exit.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  return initialised ? curl_easy_init() : nullptr;
}

/// Nothing for bodies, which hold card data and account tokens, and for TLS records.
std::optional<NetworkTrace::Kind> tracedKind(curl_infotype type) {
  switch (type) {
    case CURLINFO_TEXT: return NetworkTrace::Kind::kRemark;
    case CURLINFO_HEADER_OUT: return NetworkTrace::Kind::kSent;
    case CURLINFO_HEADER_IN: return NetworkTrace::Kind::kReceived;
    default: return std::nullopt;
  }
}

}  // namespace

Transfer::Transfer(const char* protocols, const char* url) : handle_(newHandle()) {
  set(CURLOPT_PROTOCOLS_STR, protocols);
  set(CURLOPT_URL, url);
  set(CURLOPT_NOSIGNAL, 1L);  // The signal handlers are the application's.
  set(CURLOPT_WRITEFUNCTION, onWrite);
  set(CURLOPT_WRITEDATA, this);
  if (isLogged(NVK_LOG_NETWORK)) {
    set(CURLOPT_DEBUGFUNCTION, onDebug);
    set(CURLOPT_DEBUGDATA, this);
    set(CURLOPT_VERBOSE, 1L);
  }
}

void Transfer::setList(CURLoption option, const Lines& items) {
  auto& list = lists_.emplace_back();
  for (const std::string& item : items) {
    curl_slist* const head = curl_slist_append(list.get(), item.c_str());
    if (head == nullptr) refusal_ = COMM_RESULT_FAILED;
    if (!list) list.reset(head);
  }
  set(option, list.get());
}

void Transfer::logIn(Login login) {
  if (hasLineBreak(textOf(login.user)) || hasLineBreak(textOf(login.password))) {
    refusal_ = COMM_RESULT_LOGIN_DENIED;
  }
  set(CURLOPT_USERNAME, login.user);
  set(CURLOPT_PASSWORD, login.password);
}

void Transfer::giveUpOnSilence() {
  constexpr long kLongestSilenceSeconds = 120;
  constexpr long kLeastBytesPerSecond = 1;
  set(CURLOPT_SERVER_RESPONSE_TIMEOUT, kLongestSilenceSeconds);
  set(CURLOPT_LOW_SPEED_TIME, kLongestSilenceSeconds);
  set(CURLOPT_LOW_SPEED_LIMIT, kLeastBytesPerSecond);
}

void Transfer::uploadFrom(Source source) {
  source_ = std::move(source);
  set(CURLOPT_UPLOAD, 1L);
  set(CURLOPT_READFUNCTION, onRead);
  set(CURLOPT_READDATA, this);
}

CommResultCode Transfer::perform(std::initializer_list<KnownFailure> known) {
  if (!exists()) return COMM_RESULT_INIT_FAILED;
  if (refusal_ != COMM_RESULT_OK) return refusal_;

  const CURLcode outcome = curl_easy_perform(handle_.get());
  if (outcome == CURLE_OK) return COMM_RESULT_OK;
  const auto* const found = std::ranges::find(known, outcome, &KnownFailure::failure);
  return found != known.end() ? found->result : COMM_RESULT_FAILED;
}

void Transfer::receiveHeadersInto(Sink sink) {
  headerSink_ = std::move(sink);
  set(CURLOPT_HEADERFUNCTION, onHeader);
  set(CURLOPT_HEADERDATA, this);
}

int64_t Transfer::figure(CURLINFO which) const {
  curl_off_t value = 0;
  return curl_easy_getinfo(handle_.get(), which, &value) == CURLE_OK ? value : 0;
}

// No exception may pass through libcurl, so each of its callbacks is guarded.

size_t Transfer::onWrite(const uint8_t* data, size_t size, size_t count, Transfer* self) {
  const Bytes piece{data, size * count};
  if (piece.empty() || !self->sink_) return piece.size();
  return guarded(false, [&] { return self->sink_(piece); }) ? piece.size() : 0;
}

size_t Transfer::onHeader(const uint8_t* data, size_t size, size_t count, Transfer* self) {
  const Bytes piece{data, size * count};
  return guarded(false, [&] { return self->headerSink_(piece); }) ? piece.size() : 0;
}

size_t Transfer::onRead(uint8_t* room, size_t size, size_t count, Transfer* self) {
  const auto fill = [&] { return self->source_({room, size * count}); };
  return guarded(std::nullopt, fill).value_or(CURL_READFUNC_ABORT);
}

int Transfer::onDebug(CURL*, curl_infotype type, const char* text, size_t size, Transfer* self) {
  if (const auto kind = tracedKind(type)) {
    guarded([&] {
      // Logging never reports a failure.
      static_cast<void>(writeAll(stderr, asBytes(self->trace_.linesOf(*kind, {text, size}))));
    });
  }
  return 0;
}

}  // namespace nvk

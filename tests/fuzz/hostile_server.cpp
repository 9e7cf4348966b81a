// Plays a hostile server on loopback against the library's network clients. The input is
//
//     client, its variant, the server's answers...
//
// One answer is played on each connection, in the order in which they come; see Move for its
// moves. A connection that finds no answer left is closed at once. Whatever the answers, every
// input ends within a few seconds, since the server ends each connection by kLongestInput.
//
// A gateway's answer may also be made whole, as an HTTP answer in one of many forms around one of
// the documents that the client is known to take or to refuse, so that the ledger can be held to
// what the body said.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "NorvikSDK.h"
#include "simulator/bus.h"
#include "support/cursor.h"
#include "support/file.h"
#include "support/text.h"
#include "tests/harness/fuzz/target.h"
#include "tests/harness/virtual_clock.h"

using namespace nvk;
using namespace nvk::test;

namespace {

using RealClock = std::chrono::steady_clock;

/// Real time: the clients block in their sockets, out of the virtual clock's sight.
constexpr auto kLongestInput = 3s;
constexpr auto kSlice = 10ms;
constexpr Millis kPauseUnit = 10ms;
constexpr auto kLongestAwait = 500ms;
constexpr size_t kMostConnections = 16;
constexpr size_t kFloodUnit = 64 * 1024;
constexpr size_t kMostHeard = 64 * 1024;
constexpr auto kLongestRequestWait = 1s;
constexpr size_t kPaddingUnit = 1024;
constexpr size_t kLongTrailerSize = 70 * 1024;

/// Stands for the server's port in what it sends: as an FTP PASV reply gives it, and in decimal.
constexpr std::string_view kPortPair = "%P";
constexpr std::string_view kPortNumber = "%p";

int remainingMillis(RealClock::time_point deadline) {
  const auto left = std::chrono::duration_cast<Millis>(deadline - RealClock::now());
  return static_cast<int>(std::clamp(left, 0ms, Millis{kSlice}).count());
}

/// The bodies of a whole answer: what the client in flight takes as the gateway's answer to its
/// request, what it must not, WorldNet's access token, and nothing.
enum class Document : uint8_t { kAnswer, kOther, kToken, kEmpty, kDocuments };

/// The texts of those, for the client in flight, which sets them before it connects.
std::array<std::string, static_cast<size_t>(Document::kDocuments)> documents;
std::mutex documentsLock;

/// How a whole answer is sent.
struct Form {
  enum Flag : uint8_t {
    kChunked = 1,
    kTrailers = 2,
    kByteOrderMark = 4,
    kServerError = 8,
    kCutTrailers = 16,  ///< The connection ends among the trailer lines.
    kLongTrailer = 32,  ///< Of more than libcurl takes.
    kRestated = 64,     ///< A second Transfer-Encoding line behind the first names no coding.
    kExtended = 128,    ///< Each chunk's size in upper-case digits, followed by an extension.
  };

  uint8_t flags;
  Document document;
  uint8_t chunkSize;     ///< 0: the whole body in one chunk.
  uint8_t paddingUnits;  ///< Of header lines, in KiB.
};

/// What a server does next. A move is a byte of its Kind, then what that kind takes.
struct Move {
  enum Kind : uint8_t { kClose, kSend, kFlood, kPause, kAwait, kReset, kHalfClose, kWhole, kKinds };

  Kind kind;
  Bytes data = {};    ///< What is sent. A count FF stands for a 16-bit count.
  uint8_t count = 0;  ///< Of pauses, or of 64 KiB of the data sent over and over; FF: endless.
  Form form = {};     ///< Of a whole answer, which it sends once the request has come whole.

  bool ends() const { return kind == kClose || kind == kReset || kind == kHalfClose; }

  static Move next(Cursor& moves) {
    const auto data = [&] {
      const uint8_t size = moves.u8();
      return moves.takeUpTo(size != UINT8_MAX ? size : moves.be16());
    };
    Move move{static_cast<Kind>(moves.u8() % kKinds)};
    if (move.kind == kSend || move.kind == kFlood) move.data = data();
    if (move.kind == kFlood || move.kind == kPause) move.count = moves.u8();
    if (move.kind == kWhole) {
      move.form.flags = moves.u8();
      move.form.document =
          static_cast<Document>(moves.u8() % static_cast<uint8_t>(Document::kDocuments));
      move.form.chunkSize = moves.u8();
      move.form.paddingUnits = moves.u8();
    }
    return move;
  }
};

/// The answer of that form, as the protocol frames it.
std::string wholeAnswer(const Form& form) {
  constexpr uint8_t kTrailerFlags = Form::kTrailers | Form::kCutTrailers | Form::kLongTrailer;
  const bool isChunked =
      (form.flags & (Form::kChunked | kTrailerFlags | Form::kRestated | Form::kExtended)) != 0;
  std::string body = [&] {
    const std::lock_guard lock{documentsLock};
    return documents.at(static_cast<size_t>(form.document));
  }();
  if ((form.flags & Form::kByteOrderMark) != 0) body.insert(0, "\xEF\xBB\xBF");

  std::string answer = (form.flags & Form::kServerError) != 0
                           ? "HTTP/1.1 500 Internal Server Error\r\n"
                           : "HTTP/1.1 200 OK\r\n";
  for (size_t unit = 0; unit < form.paddingUnits; ++unit) {
    answer += "X-Padding: " + std::string(kPaddingUnit - 13, 'p') + "\r\n";
  }
  answer += isChunked ? "Transfer-Encoding: chunked\r\n"
                      : "Content-Length: " + std::to_string(body.size()) + "\r\n";
  if (isChunked && (form.flags & Form::kRestated) != 0) answer += "Transfer-Encoding: identity\r\n";
  answer += "\r\n";
  if (!isChunked) return answer + body;

  const size_t size = form.chunkSize != 0 ? form.chunkSize : std::max<size_t>(body.size(), 1);
  for (size_t at = 0; at < body.size(); at += size) {
    const std::string chunk = body.substr(at, size);
    char length[16];
    const auto end = std::to_chars(std::begin(length), std::end(length), chunk.size(), 16).ptr;
    const bool isExtended = (form.flags & Form::kExtended) != 0;
    std::string sizeLine{length, end};
    if (isExtended) {
      for (char& digit : sizeLine) digit = static_cast<char>(std::toupper(digit));
      sizeLine += ";name=value";
    }
    answer += sizeLine + "\r\n" + chunk + "\r\n";
  }
  answer += "0\r\n";
  if ((form.flags & kTrailerFlags) != 0) answer += "X-Checksum: 1\r\nX-Served-By: till\r\n";
  if ((form.flags & Form::kLongTrailer) != 0) {
    answer += "X-Signature: " + std::string(kLongTrailerSize, 's') + "\r\n";
  }
  return (form.flags & Form::kCutTrailers) != 0 ? answer : answer + "\r\n";
}

/// Whether what the client sent holds a whole request, by its Content-Length.
bool isWholeRequest(std::string_view heard) {
  const size_t headEnd = heard.find("\r\n\r\n");
  if (headEnd == std::string_view::npos) return false;
  const std::string head = lowerCase(heard.substr(0, headEnd));
  constexpr std::string_view kLength = "\r\ncontent-length: ";
  size_t length = 0;
  if (const size_t at = head.find(kLength); at != std::string::npos) {
    const char* const start = head.data() + at + kLength.size();
    std::from_chars(start, head.data() + head.size(), length);
  }
  return heard.size() >= headEnd + 4 + length;
}

/// The moves of one connection: up to one that ends it, or to the end of the input.
Bytes takeAnswer(Cursor& moves) {
  Cursor probe = moves;
  while (!probe.atEnd() && !Move::next(probe).ends()) {
  }
  return moves.take(probe.position() - moves.position());
}

/// One connection, played by the moves of one answer.
class Answer {
 public:
  Answer(int socket, Bytes moves, uint16_t port, RealClock::time_point deadline)
      : socket_(socket), moves_(moves), port_(port), deadline_(deadline) {}

  /// What the client sent, or the start of it.
  const std::string& heard() const { return heard_; }

  /// The body of the one whole answer that was all that the connection played, and played whole.
  std::optional<Document> wholeDocument() const {
    return isOnlyWholeAnswer_ && wasWholeAnswerSent_ ? std::optional{document_} : std::nullopt;
  }

  void play() {
    isOnlyWholeAnswer_ = isOnlyWholeAnswer(moves_);
    while (!moves_.atEnd() && open_ && RealClock::now() < deadline_) {
      const Move move = Move::next(moves_);
      switch (move.kind) {
        case Move::kWhole: sendWhole(move.form); break;
        case Move::kSend: send(substituted(move.data)); break;
        case Move::kFlood: flood(substituted(move.data), move.count); break;
        case Move::kPause: pause(move.count * kPauseUnit); break;
        case Move::kAwait: await(); break;
        case Move::kReset: reset(); return;
        case Move::kHalfClose: halfClose(); return;
        default: return;
      }
    }
  }

 private:
  std::string substituted(Bytes data) const {
    std::string text{asText(data)};
    const std::string pair =
        "127,0,0,1," + std::to_string(port_ >> 8) + ',' + std::to_string(port_ & UINT8_MAX);
    for (const auto& [mark, value] :
         {std::pair{kPortPair, pair}, std::pair{kPortNumber, std::to_string(port_)}}) {
      for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
        text.replace(at, mark.size(), value);
        at += value.size();
      }
    }
    return text;
  }

  void flood(const std::string& pattern, uint8_t count) {
    if (pattern.empty()) return;
    std::string block;
    while (block.size() < kFloodUnit) block += pattern;
    for (int sent = 0; open_ && (count == UINT8_MAX || sent < count); ++sent) send(block);
  }

  /// Reads what the client sends meanwhile, so that it never stalls on a full socket.
  bool wait(short events) {
    pollfd watched{socket_, static_cast<short>(events | POLLIN), 0};
    if (poll(&watched, 1, remainingMillis(deadline_)) <= 0) {
      open_ = open_ && RealClock::now() < deadline_;
      return open_;
    }
    if ((watched.revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      char room[4096];
      const ssize_t got = recv(socket_, room, sizeof room, 0);
      if (got == 0 || (got < 0 && errno != EAGAIN && errno != EINTR)) open_ = false;
      if (got > 0) {
        isHeard_ = true;
        heard_.append(room, std::min(static_cast<size_t>(got), kMostHeard - heard_.size()));
      }
    }
    return open_;
  }

  void send(std::string_view text) {
    while (!text.empty() && wait(POLLOUT)) {
      const ssize_t sent = ::send(socket_, text.data(), text.size(), MSG_NOSIGNAL);
      if (sent > 0) text.remove_prefix(sent);
      if (sent < 0 && errno != EAGAIN && errno != EINTR) open_ = false;
    }
  }

  void pause(Millis duration) {
    const auto end = std::min(deadline_, RealClock::now() + duration);
    while (RealClock::now() < end && wait(0)) {
    }
  }

  /// Until the client has sent something more, as a command, or has been silent for long.
  void await() {
    isHeard_ = false;
    const auto end = std::min(deadline_, RealClock::now() + kLongestAwait);
    while (!isHeard_ && RealClock::now() < end && wait(0)) {
    }
  }

  /// Waits for the whole request, and lets the client send its body when it asks first.
  void sendWhole(const Form& form) {
    const auto end = std::min(deadline_, RealClock::now() + kLongestRequestWait);
    bool isContinued = false;
    while (!isWholeRequest(heard_) && RealClock::now() < end && wait(0)) {
      if (!isContinued && lowerCase(heard_).find("\r\nexpect: 100-continue") != std::string::npos &&
          heard_.find("\r\n\r\n") != std::string::npos) {
        send("HTTP/1.1 100 Continue\r\n\r\n");
        isContinued = true;
      }
    }
    if (!isWholeRequest(heard_)) return;
    send(wholeAnswer(form));
    document_ = form.document;
    wasWholeAnswerSent_ = open_;
  }

  /// A whole answer, and at most a close behind it.
  static bool isOnlyWholeAnswer(Cursor moves) {
    if (moves.atEnd() || Move::next(moves).kind != Move::kWhole) return false;
    return moves.atEnd() || (Move::next(moves).kind == Move::kClose && moves.atEnd());
  }

  void reset() {
    const linger abrupt{1, 0};
    setsockopt(socket_, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  }

  void halfClose() {
    shutdown(socket_, SHUT_WR);
    while (wait(0)) {
    }
  }

  int socket_;
  Cursor moves_;
  uint16_t port_;
  RealClock::time_point deadline_;
  bool open_ = true;
  bool isHeard_ = false;
  std::string heard_;
  bool isOnlyWholeAnswer_ = false;
  bool wasWholeAnswerSent_ = false;
  Document document_ = Document::kEmpty;
};

/// What one connection brought and got.
struct Connection {
  std::string heard;
  std::optional<Document> wholeDocument;
};

/// Listens on 127.0.0.1, on a port of its own, for the whole run.
class HostileServer {
 public:
  HostileServer() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    FUZZ_CHECK(bind(listener_, reinterpret_cast<sockaddr*>(&address), size) == 0);
    FUZZ_CHECK(listen(listener_, SOMAXCONN) == 0);
    FUZZ_CHECK(getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size) == 0);
    port_ = ntohs(address.sin_port);
  }

  uint16_t port() const { return port_; }
  std::string url(std::string_view scheme, std::string_view path = "/") const {
    return std::string{scheme} + "://127.0.0.1:" + std::to_string(port_) + std::string{path};
  }

  /// Serves the answers, one a connection.
  void start(Bytes answers) {
    answers_.clear();
    Cursor moves{answers};
    while (!moves.atEnd() && answers_.size() < kMostConnections) {
      answers_.push_back(takeAnswer(moves));
    }
    deadline_ = RealClock::now() + kLongestInput;
    played_.clear();
    stopping_ = false;
    acceptor_ = std::thread{[this] { acceptAll(); }};
  }

  /// Waits for every connection to end.
  void stop() {
    stopping_ = true;
    acceptor_.join();
    for (std::thread& connection : connections_) connection.join();
    connections_.clear();
  }

  /// Each connection so far, in the order in which they came.
  std::vector<Connection> connections() const {
    const std::lock_guard lock{hearing_};
    return played_;
  }

  /// How many connections have come so far.
  size_t served() const { return served_; }

 private:
  void acceptAll() {
    while (!stopping_) {
      pollfd watched{listener_, POLLIN, 0};
      if (poll(&watched, 1, static_cast<int>(Millis{kSlice}.count())) <= 0) continue;
      const int connection = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
      if (connection < 0) continue;
      const size_t number = served_++;
      if (number >= answers_.size() || RealClock::now() >= deadline_) {
        close(connection);
        continue;
      }
      connections_.emplace_back([this, connection, number, moves = answers_[number]] {
        Answer answer{connection, moves, port_, deadline_};
        answer.play();
        close(connection);
        const std::lock_guard lock{hearing_};
        if (played_.size() <= number) played_.resize(number + 1);
        played_[number] = {answer.heard(), answer.wholeDocument()};
      });
    }
    served_ = 0;
  }

  int listener_ = -1;
  uint16_t port_ = 0;
  std::vector<Bytes> answers_;
  std::atomic<size_t> served_ = 0;
  RealClock::time_point deadline_;
  std::atomic<bool> stopping_;
  std::thread acceptor_;
  std::vector<std::thread> connections_;
  mutable std::mutex hearing_;
  std::vector<Connection> played_;
};

HostileServer* server;

// ---- The clients

uint8_t variant;

void checkPiece(const char* data, int length) { FUZZ_CHECK(length > 0 && data != nullptr); }

bool isOneOf(int result, std::initializer_list<int> allowed) {
  return std::ranges::find(allowed, result) != allowed.end();
}

constexpr int kClientSeconds = 1;

void request(int async) {
  constexpr const char* kMethods[] = {"GET", "POST", "HEAD", "PATCH", "PUT"};
  const char* const method = kMethods[variant % std::size(kMethods)];
  const char* const headers = "Accept: */*" NVK_HEADER_SEPARATOR "X-Till: 1";
  const int result = comm_httpRequest(server->url("http", "/pay").c_str(), method, kClientSeconds,
                                      headers, 2, "amount=12.34", 12, async, checkPiece);
  FUZZ_CHECK(isOneOf(result, {COMM_RESULT_OK, COMM_RESULT_TIMEOUT, COMM_RESULT_FAILED}));
  if (async == 0) FUZZ_CHECK(std::filesystem::exists("response"));
}

void syncRequest() { request(0); }
void asyncRequest() { request(1); }

void ping() {
  const int result = comm_pingURL(kClientSeconds, server->url("http").c_str());
  FUZZ_CHECK(isOneOf(result, {COMM_RESULT_OK, COMM_RESULT_FAILED}));
}

void checkProgress(int kind, int done, int total) {
  FUZZ_CHECK(inRange(kind, FTP_PROGRESS_STARTED, FTP_PROGRESS_COMPLETE));
  FUZZ_CHECK(done >= 0 && total >= 0);
}

void download() {
  const char* const local = (variant & 1) != 0 ? "fetched" : nullptr;
  const int result =
      comm_downloadFTP(server->url("ftp", "/pub/terminal.cfg").c_str(), "till", "secret", local,
                       (variant & 2) != 0 ? checkProgress : nullptr);
  FUZZ_CHECK(isOneOf(result, {COMM_RESULT_OK, COMM_RESULT_ACCEPT_TIMEOUT, COMM_RESULT_LOGIN_DENIED,
                              COMM_RESULT_REMOTE_FILE, COMM_RESULT_FAILED}));
}

void upload() {
  {
    File file = createPrivateFile("upload");
    const std::string content(variant * 1024, 'U');
    FUZZ_CHECK(file && writeAll(file.get(), asBytes(content)));
  }
  const int result = comm_uploadFTP(server->url("ftp", "/in/upload").c_str(), "till", "secret",
                                    "upload", (variant & 2) != 0 ? checkProgress : nullptr);
  FUZZ_CHECK(isOneOf(result, {COMM_RESULT_OK, COMM_RESULT_ACCEPT_TIMEOUT, COMM_RESULT_LOGIN_DENIED,
                              COMM_RESULT_REMOTE_FILE, COMM_RESULT_FAILED}));
}

void mail() {
  const int result =
      comm_sendEmail(server->url("smtp", "").c_str(), "till", "secret", 0, "till@shop.test",
                     "a@shop.test;b@shop.test", (variant & 1) != 0 ? "c@shop.test" : nullptr,
                     "Receipt", "Thank you.\r\n");
  FUZZ_CHECK(isOneOf(result, {COMM_RESULT_OK, COMM_RESULT_LOGIN_DENIED, COMM_RESULT_FAILED}));
}

// ---- The reader's part, for key injection and the gateways

sim::Reader* reader;

void plugReader(int type) {
  reader = &sim::plug(sim::productsByType().at(type));
  reader->on("29-00", {sim::ok(sim::ascii("Reader v1.00"))});
  reader->on("12-01", {sim::ok(sim::ascii("742T001234") + "0000")});
  reader->on("55524B49", {sim::ack("1A")});
  device_setSDKWaitTime(6);
  device_setVAQ2DevicesConfigs(sim::kDeviceList.data(), lengthOf(sim::kDeviceList));
  FUZZ_CHECK(device_init() == 0 && device_getCurrentDeviceType() == type);
}

std::atomic<int> rkiOutcomes;

void keyInjection() {
  plugReader(NVK_DEVICE_TZ2140_USB);
  rkiOutcomes = 0;
  device_registerRKICallBk([](int code, const char* text) {
    FUZZ_CHECK(code == RKI_RESULT_PROGRESS ? text != nullptr : text == nullptr);
    if (code != RKI_RESULT_PROGRESS) ++rkiOutcomes;
  });
  const std::string url = server->url("http", "/api/lrki/process");
  device_setRKI_URL(url.c_str(), lengthOf(url));
  FUZZ_CHECK(device_startRKI(nullptr, 1) == 0);
  FUZZ_CHECK(awaitWorkers(60s) && rkiOutcomes == 1);
}

std::atomic<int> answers;

void checkAnswer(const char* /*text*/, int code, int reserved) {
  FUZZ_CHECK(reserved == 0xFFFF);
  FUZZ_CHECK(code == GATEWAY_RESULT_HANDLED || code == GATEWAY_RESULT_FAILED);
  ++answers;
}

template <size_t N>
void put(char (&field)[N], std::string_view text) {
  text.copy(field, N - 1);
}

/// A request that needs no card, so that it is posted before the call returns.
template <typename Record>
Record noCardRequest() {
  constexpr int kTypes[] = {GATEWAY_VOID, GATEWAY_RETURN, GATEWAY_COMPLETION, GATEWAY_FULL_REVERSAL,
                            GATEWAY_PARTIAL_REVERSAL};
  Record record{};
  record.TransactionType = kTypes[variant % std::size(kTypes)];
  record.StoreOnly = (variant & 0x80) != 0;
  put(record.AccountID, "1001");
  put(record.AccountToken, "SECRET");
  put(record.AcceptorID, "3003");
  put(record.TransactionAmount, "12.50");
  put(record.TransactionID, "777");
  put(record.ReferenceNumber, "R1");
  return record;
}

// ---- The ledger of the gateways: what the server heard against what the application was told

/// Checks what the server heard, once every connection has ended.
std::function<void(const std::vector<Connection>& played)> checkHeard;

/// The request's root element, as the gateway's answer names it with "Response" behind.
std::string rootOf(int type) {
  switch (type) {
    case GATEWAY_VOID: return "CreditCardVoid";
    case GATEWAY_RETURN: return "CreditCardReturn";
    case GATEWAY_COMPLETION: return "CreditCardAuthorizationCompletion";
    default: return "CreditCardReversal";
  }
}

void setDocuments(std::string answer, std::string other) {
  const std::lock_guard lock{documentsLock};
  documents = {std::move(answer), std::move(other),
               R"({"token":")" + std::string(120, 'T') + R"(","tokenType":"Bearer"})", ""};
}

bool isAnyRequestStored() {
  return std::ranges::any_of(std::filesystem::directory_iterator{"."}, [](const auto& entry) {
    return entry.path().filename().native().find("_trans_") != std::string::npos;
  });
}

bool holds(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// How often a request that holds `mark` was sent.
size_t postsOf(const std::vector<Connection>& played, std::string_view mark) {
  return std::ranges::count_if(played,
                               [&](const Connection& each) { return holds(each.heard, mark); });
}

/// Every API key that went out, which must be `key`.
bool isEveryKey(const std::vector<Connection>& played, std::string_view key) {
  constexpr std::string_view kBasic = "Authorization: Basic ";
  return std::ranges::all_of(played, [&](const Connection& each) {
    const std::string_view text = each.heard;
    for (size_t at = text.find(kBasic); at != std::string_view::npos;
         at = text.find(kBasic, at + 1)) {
      if (!text.substr(at + kBasic.size()).starts_with(std::string{key} + "\r\n")) return false;
    }
    return true;
  });
}

/// Forwards the stored request twice: the second posts it only if the first left it stored.
/// Each post is one attempt, or on WorldNet up to `attempts` while the token is refused. Where the
/// first forward's last connection posted the request and got a whole answer, the request stays
/// exactly when that answer's body is not the gateway's answer to it, whatever its form.
template <typename Forward>
void forwardTwice(Forward forward, std::string_view mark, size_t attempts) {
  const size_t first = server->served();
  forward();
  const size_t last = server->served();
  const bool isStillStored = isAnyRequestStored();
  forward();
  FUZZ_CHECK(answers <= 2);
  checkHeard = [mark = std::string{mark}, attempts, isStillStored, first,
                last](const std::vector<Connection>& played) {
    FUZZ_CHECK(postsOf(played, mark) <= attempts * (isStillStored ? 2 : 1));
    if (last == first || last > played.size()) return;
    const Connection& post = played[last - 1];
    if (holds(post.heard, mark) && post.wholeDocument) {
      FUZZ_CHECK(isStillStored == (*post.wholeDocument != Document::kAnswer));
    }
  };
}

void worldPay() {
  plugReader(NVK_DEVICE_TZ2140_USB);
  answers = 0;
  WorldPayData record = noCardRequest<WorldPayData>();
  put(record.AuthorizedAmount, (variant & 0x40) != 0 ? "20.00" : "12.50");
  const std::string root = rootOf(record.TransactionType) + "Response";
  setDocuments("<" + root +
                   R"( xmlns="urn:t"><ExpressResponseCode>0</ExpressResponseCode>)"
                   "<ExpressResponseMessage>Approved</ExpressResponseMessage></" +
                   root + ">",
               "<Error><Message>Busy</Message></Error>");
  FUZZ_CHECK(executeTransaction(&record, checkAnswer, (variant >> 3) & 3) == 0);
  // Without a card the request is over, and answered once unless it was stored.
  FUZZ_CHECK(answers == 1 || (record.StoreOnly != 0 && answers == 0));
  if (record.StoreOnly != 0) {
    forwardTwice([] { forwardTransaction(checkAnswer, nullptr, 0, nullptr, 0, 0); },
                 "<DeferredAuthIndicator>1", 1);
  }
}

void worldNet() {
  plugReader(NVK_DEVICE_VAQ2);
  answers = 0;
  const auto record = noCardRequest<WorldNetData>();
  setDocuments(R"({"transactionResult":{"approvalCode":"OK1"}})", R"({"status":"PENDING"})");
  const int result = executeTransaction_WorldNet(&record, checkAnswer, (variant >> 3) & 3);
  FUZZ_CHECK(result == 0 || result == 2);
  FUZZ_CHECK(answers == (result == 0 ? 1 : 0) || (record.StoreOnly != 0 && answers == 0));
  if (record.StoreOnly == 0) {
    checkHeard = [](const auto& played) { FUZZ_CHECK(isEveryKey(played, "SECRET")); };
    return;
  }
  constexpr size_t kAttempts = 10;
  forwardTwice(
      [] { forwardTransaction_WorldNet("KEY", 3, checkAnswer, nullptr, 0, nullptr, 0, 0); },
      "\"operator\": ", kAttempts);
  // A forward goes under its own key, never the one in the stored record.
  checkHeard = [previous = checkHeard](const auto& played) {
    previous(played);
    FUZZ_CHECK(isEveryKey(played, "KEY"));
  };
}

constexpr void (*kClients[])() = {syncRequest, asyncRequest, ping,     download, upload,
                                  mail,        keyInjection, worldPay, worldNet};

/// What the clients leave in the working directory: answers, downloads and stored requests.
void removeClientFiles() {
  constexpr std::string_view kNames[] = {"response", "temp", "fetched", "upload", "wp_", "wn_"};
  for (const auto& entry : std::filesystem::directory_iterator{"."}) {
    const std::string name = entry.path().filename();
    const auto isClients = [&](std::string_view start) { return name.starts_with(start); };
    if (std::ranges::any_of(kNames, isClients)) std::filesystem::remove(entry.path());
  }
}

void setUpOnce() {
  server = new HostileServer;
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", server->url("http", "/wp").c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_CERT_URL", server->url("http", "/wp-test").c_str());
  NVK_setSetting("NVK_WORLDPAY_SERVICES_URL", server->url("http", "/services").c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:t");
  NVK_setSetting("NVK_WORLDPAY_SERVICES_XMLNS", "urn:s");
  NVK_setSetting("NVK_WORLDNET_URL", server->url("http", "/merchant/").c_str());
  NVK_setSetting("NVK_WORLDNET_TEST_URL", server->url("http", "/test/").c_str());
}

}  // namespace

FUZZ_TARGET(input) {
  static const bool ready = (setUpOnce(), true);
  static_cast<void>(ready);

  Cursor cursor{input};
  const auto client = kClients[cursor.u8() % std::size(kClients)];
  variant = cursor.u8();
  server->start(cursor.rest());
  checkHeard = nullptr;
  client();
  FUZZ_CHECK(awaitWorkers(60s));
  server->stop();
  if (checkHeard) checkHeard(server->connections());

  device_close();
  FUZZ_CHECK(awaitWorkers(10s) && sim::openHandles() == 0);
  sim::clearBus();
  removeClientFiles();
}

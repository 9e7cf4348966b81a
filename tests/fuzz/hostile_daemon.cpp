// Plays a hostile contactless daemon against libwend_picc, as it ships. The input is
//
//     calls..., FE FE, the daemon's moves...
//
// A call is an operation's number, or its name and ';', then its arguments; see kOperations. The
// daemon answers each request with the next moves; see Daemon::answer(). Once they are over it
// answers as it should, unless a move told it to fall silent on a request. What must hold:
//  - no request reaches a queue that another user made under the daemon's name;
//  - every call ends within the bound that PICC.h gives its requests;
//  - no request takes another's answer, which the value of a variable shows: the daemon answers
//    each request for one with the number that the request asked for. The application makes its
//    next call once the daemon has sent its replies too many: one that comes after a request went
//    out may be taken for its answer, as the README says.

#include <fcntl.h>
#include <mqueue.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "PICC.h"
#include "PICCD.h"
#include "PICC_priv.h"
#include "support/cursor.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;

namespace {

constexpr int kMostCalls = 12;
constexpr size_t kMostMoves = 64;
constexpr auto kSlice = std::chrono::milliseconds{1};
constexpr int kMostLateMillis = 20;
constexpr size_t kMostRepeats = 12;  // More than the client's queue holds.
constexpr auto kLongestFinish = std::chrono::seconds{2};
/// How long a queue of another user stands under the daemon's name.
constexpr auto kForeignTime = std::chrono::milliseconds{30};
constexpr uid_t kAnotherUser = 65534;
constexpr mode_t kWritableByAll = 0622;
constexpr int kMostLogPauseMicros = 3'000;
/// What PICC.h gives a request beyond its own time, and what a slow machine may add to it.
constexpr auto kRequestMargin = std::chrono::seconds{10};
constexpr auto kSlack = std::chrono::seconds{3};

/// How long each line of the system log takes.
std::atomic<int> logPauseMicros;

/// The name under which the client finds this process's daemon; see private_daemon_queue.c.
std::string daemonQueueName() { return "/nvkHostileDaemon" + std::to_string(getpid()); }

/// The reply's type that answers a request as the daemon should.
int32_t replyTypeOf(int32_t command) {
  switch (command) {
    case PICCD_CMD_GET_AMP_VALUE: return PICCD_RSP_GET_AMP_VALUE;
    case PICCD_CMD_SET_RFPOWERCTRLINHIBITFLAG: return PICCD_RSP_SET_RFPOWERCTRLINHIBITFLAG;
    default: return command + (int32_t{PICCD_RSP_SET_SERVER_MODE} - PICCD_CMD_SET_SERVER_MODE);
  }
}

timespec inOneSlice() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const long nanos = now.tv_nsec + std::chrono::nanoseconds{kSlice}.count();
  return {now.tv_sec + nanos / 1'000'000'000, nanos % 1'000'000'000};
}

/// Serves the daemon's queue on a thread of its own, for the whole run.
class Daemon {
 public:
  Daemon() {
    mq_unlink(daemonQueueName().c_str());
    queue_ = makeQueue();
    // The daemon serves until the process ends, but its queue would outlive it: a system has few
    // queues, and every run that leaves one behind takes one from the clients to come.
    FUZZ_CHECK(std::atexit([] { mq_unlink(daemonQueueName().c_str()); }) == 0);
    FUZZ_CHECK(setenv("TEST_DAEMON_QUEUE", daemonQueueName().c_str(), 1) == 0);
    thread_ = std::thread{[this] { serve(); }};
  }

  void play(Bytes moves) {
    const std::lock_guard lock{lockAhead(), std::adopt_lock};
    script_.assign(moves.begin(), moves.end());
    moves_ = Cursor{script_};
    played_ = 0;
  }

  /// Waits until the daemon has sent all that it sends for the requests that it took, replies too
  /// many included, so that they wait on the reply queue before the next request goes out.
  void settle() { const std::lock_guard lock{lockAhead(), std::adopt_lock}; }

  /// Waits until every request has been answered: a client may have gone on after a reply too
  /// many, which it took for the answer to the request that it sent next.
  void finish() {
    const auto end = std::chrono::steady_clock::now() + kLongestFinish;
    for (;;) {
      const std::lock_guard lock{lockAhead(), std::adopt_lock};
      if (foreignSince_) restoreQueue();
      mq_attr attributes{};
      FUZZ_CHECK(mq_getattr(queue_, &attributes) == 0);
      if (attributes.mq_curmsgs == 0 || std::chrono::steady_clock::now() > end) {
        moves_ = Cursor{Bytes{}};
        return;
      }
    }
  }

 private:
  /// Locks the mutex ahead of serve(), which would else take it again at once.
  std::mutex& lockAhead() {
    ++waiters_;
    mutex_.lock();
    --waiters_;
    return mutex_;
  }

  /// A move is a byte of a Kind, then what that kind takes.
  enum Kind : uint8_t {
    kAnswer,
    kWrongType,
    kWrongSize,
    kTooMany,
    kLate,
    kEvent,
    kRestart,  ///< Removes the daemon's queue and makes it again.
    kForeign,  ///< Another user makes a queue under the daemon's name, for kForeignTime.
    kSlowLog,  ///< The system log takes longer for each line, from now on.
    kSilent,   ///< The request gets no answer. Once a run: each time costs the whole bound.
    kKinds
  };

  static mqd_t makeQueue() {
    mq_attr attributes{};
    attributes.mq_maxmsg = 10;
    attributes.mq_msgsize = sizeof(PICCD_CmdMsg);
    const mqd_t queue =
        mq_open(daemonQueueName().c_str(), O_RDONLY | O_CREAT | O_EXCL, 0600, &attributes);
    FUZZ_CHECK(queue != static_cast<mqd_t>(-1));
    return queue;
  }

  void restart() {
    mq_unlink(daemonQueueName().c_str());
    mq_close(queue_);
    queue_ = makeQueue();
  }

  /// Has another user make a queue under the daemon's name, which only root can have done.
  void giveTheNameAway() {
    if (foreignSince_) return;
    if (geteuid() != 0) return restart();
    const std::string name = daemonQueueName();
    mq_unlink(name.c_str());
    mq_attr attributes{};
    attributes.mq_maxmsg = 10;
    attributes.mq_msgsize = sizeof(PICCD_CmdMsg);
    const pid_t child = fork();
    if (child == 0) {
      const bool made = setuid(kAnotherUser) == 0 &&
                        mq_open(name.c_str(), O_RDONLY | O_CREAT | O_EXCL, kWritableByAll,
                                &attributes) != static_cast<mqd_t>(-1);
      _exit(made ? 0 : 1);
    }
    int status = -1;
    FUZZ_CHECK(waitpid(child, &status, 0) == child && status == 0);
    foreignSince_ = std::chrono::steady_clock::now();
  }

  /// Takes the name back from the other user, whose queue must have got nothing.
  void restoreQueue() {
    const std::string name = daemonQueueName();
    const mqd_t foreign = mq_open(name.c_str(), O_RDONLY);
    FUZZ_CHECK(foreign != static_cast<mqd_t>(-1));
    mq_attr attributes{};
    struct stat owner {};
    FUZZ_CHECK(mq_getattr(foreign, &attributes) == 0 && fstat(foreign, &owner) == 0);
    FUZZ_CHECK(owner.st_uid == kAnotherUser);
    FUZZ_CHECK(attributes.mq_curmsgs == 0);
    mq_close(foreign);
    foreignSince_.reset();
    restart();
  }

  /// Takes a request only under the lock, so that finish() sees it either waiting or answered.
  void serve() {
    PICCD_CmdMsg request{};
    for (;;) {
      while (waiters_ > 0) std::this_thread::yield();
      const timespec until = inOneSlice();
      const std::lock_guard lock{mutex_};
      if (foreignSince_ && std::chrono::steady_clock::now() - *foreignSince_ > kForeignTime) {
        restoreQueue();
      }
      const ssize_t length = mq_timedreceive(queue_, reinterpret_cast<char*>(&request),
                                             sizeof request, nullptr, &until);
      if (length == sizeof request) answer(request);
    }
  }

  /// Moves until one of them has sent a reply, or the moves are over and the reply is due.
  void answer(const PICCD_CmdMsg& request) {
    char name[kQueueNameSize + 1] = {};
    std::memcpy(name, request.clientQName, kQueueNameSize);
    const mqd_t client = mq_open(name, O_WRONLY | O_NONBLOCK);
    if (client == static_cast<mqd_t>(-1)) return;

    bool replied = false;
    silent_ = false;
    while (!replied && !silent_ && !moves_.atEnd() && played_++ < kMostMoves) {
      replied = move(client, request);
    }
    if (!replied && !silent_) sendReply(client, reply(request, PICC_STATUS_OK, {}));
    mq_close(client);
  }

  bool move(mqd_t client, const PICCD_CmdMsg& request) {
    const auto kind = static_cast<Kind>(moves_.u8() % kKinds);
    switch (kind) {
      case kRestart: foreignSince_ ? restoreQueue() : restart(); return false;
      case kForeign: giveTheNameAway(); return false;
      case kSlowLog: logPauseMicros = moves_.le16() % kMostLogPauseMicros; return false;
      case kSilent:
        silent_ = !fellSilent_;
        fellSilent_ = true;
        return false;
      case kAnswer: sendReply(client, answerFromMoves(request)); return true;
      case kWrongType: {
        PICCD_RspMsg wrong = answerFromMoves(request);
        wrong.mtype = static_cast<int32_t>(moves_.le32());
        sendReply(client, wrong);
        return true;
      }
      case kWrongSize: {
        const size_t size = moves_.le16() % (kClientRoom + 1);
        std::vector<uint8_t> message(size + 1);  // Never empty: mq_send takes no null.
        const Bytes given = moves_.takeUpTo(size);
        std::ranges::copy(given, message.begin());
        if (size >= sizeof(int32_t) && moves_.u8() % 2 != 0) {
          const int32_t type = replyTypeOf(request.mtype);
          std::memcpy(message.data(), &type, sizeof type);
        }
        constexpr size_t kValueAt = offsetof(PICCD_RspMsg, rsp);
        if (request.mtype == PICCD_CMD_GET_VARIABLE && size >= kValueAt + sizeof(int32_t)) {
          const int32_t value = request.cmd.GetVar.varNumber;
          std::memcpy(message.data() + kValueAt, &value, sizeof value);
        }
        send(client, message.data(), size);
        return true;
      }
      case kTooMany: {
        const PICCD_RspMsg once = answerFromMoves(request);
        const size_t times = 2 + moves_.u8() % (kMostRepeats - 1);
        for (size_t sent = 0; sent < times; ++sent) sendReply(client, once);
        return true;
      }
      case kLate:
        std::this_thread::sleep_for(std::chrono::milliseconds{moves_.u8() % kMostLateMillis});
        return false;
      case kEvent: raiseEvent(static_cast<UInt32>(moves_.le32())); return false;
      default: return false;
    }
  }

  /// The right type, a status of the moves, and a body that begins with their bytes.
  PICCD_RspMsg answerFromMoves(const PICCD_CmdMsg& request) {
    const uint8_t status = moves_.u8();
    const uint8_t count = moves_.u8();  // FF stands for a 16-bit count.
    const Bytes body = moves_.takeUpTo(count != UINT8_MAX ? count : moves_.be16());
    // A status of 0x80 and above stands for one of the library's own, counted from 0x40000.
    const Status given = status < 0x80 ? status : ERR_PICC_CLIENT_CREATE_ERROR + (status & 0x0F);
    return reply(request, given, body);
  }

  static PICCD_RspMsg reply(const PICCD_CmdMsg& request, Status status, Bytes body) {
    PICCD_RspMsg message{};
    message.mtype = replyTypeOf(request.mtype);
    message.status = status;
    std::copy_n(body.begin(), std::min(body.size(), sizeof message.rsp.bytes), message.rsp.bytes);
    if (request.mtype == PICCD_CMD_GET_VARIABLE) {
      message.rsp.GetVar.varValue = request.cmd.GetVar.varNumber;
    }
    return message;
  }

  static void sendReply(mqd_t client, const PICCD_RspMsg& message) {
    send(client, &message, sizeof message);
  }

  static void send(mqd_t client, const void* message, size_t size) {
    mq_send(client, static_cast<const char*>(message), size, 0);
  }

  static void raiseEvent(UInt32 event) {
    char name[32];
    std::snprintf(name, sizeof name, "/wendEvents%x", getpid());
    const mqd_t events = mq_open(name, O_WRONLY | O_NONBLOCK);
    if (events == static_cast<mqd_t>(-1)) return;
    mq_send(events, reinterpret_cast<const char*>(&event), sizeof event, 0);
    mq_close(events);
  }

  /// What a client's queue takes at most.
  static constexpr size_t kClientRoom = 640;

  mqd_t queue_;
  std::mutex mutex_;
  std::atomic<int> waiters_;
  std::vector<uint8_t> script_;
  Cursor moves_{Bytes{}};
  size_t played_ = 0;
  bool silent_ = false;
  bool fellSilent_ = false;  // For the whole run.
  std::optional<std::chrono::steady_clock::time_point> foreignSince_;
  std::thread thread_;
};

// ---- The application

Daemon* playedDaemon;
PICC_Client* client;
/// The time that the call under way gives the daemon.
std::chrono::microseconds ownTime;
/// The number of the next variable asked for; each call asks for another.
UInt8 nextVariable;

/// The application's usual callbacks: a completed poll asks for its result.
void onPollComplete(UInt32 /*event*/) {
  PICCD_PollInfo result{};
  if (PICC_GetPollResult(client, &result) == PICC_STATUS_OK) {
    FUZZ_CHECK(result.cardIdLen <= sizeof result.cardId);
  }
}
void onCardRemoved(Status /*status*/) {}
void onCardDetected() {
  UInt8 type = 0;
  UInt8 length = 0;
  UInt8 id[16];
  if (PICC_GetCurrentCardInfo(client, &type, &length, id) == PICC_STATUS_OK) {
    FUZZ_CHECK(length <= sizeof id);
  }
}

/// A buffer of exactly the room that it says, holding as many bytes of the input as it is told.
struct Room : Buffer {
  explicit Room(Cursor& input) : Buffer{}, bytes(input.u8() % 2 != 0 ? input.be16() % 1024 : 0) {
    const Bytes given = input.takeUpTo(std::min<size_t>(input.u8(), bytes.size()));
    std::ranges::copy(given, bytes.begin());
    *static_cast<Buffer*>(this) = {bytes.data(), static_cast<UInt32>(given.size()),
                                   static_cast<UInt32>(bytes.size())};
  }
  // The library may leave the length as it was, or set it within the room.
  ~Room() { FUZZ_CHECK(length <= size); }

  std::vector<UInt8> bytes;
};

/// Arguments read in their order, which those of a call are not.
struct Numbers {
  UInt8 a = 0;
  UInt8 b = 0;
  UInt32 c = 0;
};

struct Operation {
  const char* name;
  void (*run)(Cursor&);
};

/// Calls that give the daemon time give it little, so that an input ends soon.
constexpr UInt8 kMostPollSeconds = 3;
constexpr UInt32 kMostFrameEtus = 106'000;  // About a second.

UInt8 u8(Cursor& input) { return input.u8(); }
UInt32 u32(Cursor& input) { return input.le32(); }

// clang-format off
const Operation kOperations[] = {
  {"StartPolling", [](Cursor& in) {
    const UInt8 seconds = u8(in) % kMostPollSeconds;
    ownTime = std::chrono::seconds{seconds};
    PICC_StartPolling(client, seconds, onPollComplete);
  }},
  {"StopPolling", [](Cursor&) { PICC_StopPolling(client); }},
  {"GetPollResult", [](Cursor&) { onPollComplete(EVENT_PICC_POLL_COMPLETE); }},
  {"GetCurrentCardInfo", [](Cursor&) { onCardDetected(); }},
  {"RemoveCard", [](Cursor&) { PICC_RemoveCard(client, onCardRemoved); }},
  {"StartPrePollCard", [](Cursor&) { PICC_StartPrePollCard(client, onCardDetected); }},
  {"StopPrePollCard", [](Cursor&) { PICC_StopPrePollCard(client); }},
  {"ApduExchange", [](Cursor& in) { Room apdu{in}; PICC_ApduExchange(client, &apdu); }},
  {"CommandExchange", [](Cursor& in) {
    Room frame{in};
    UInt32 bits = 0;
    const Numbers kind{u8(in), u8(in), u32(in) % kMostFrameEtus};
    ownTime = picc::etuTime(kind.c);
    PICC_CommandExchange(client, &frame, kind.a, kind.b, kind.c, &bits);
  }},
  {"MifareAuthenticate", [](Cursor& in) {
    const UInt8 key[6] = {u8(in), u8(in), u8(in), u8(in), u8(in), u8(in)};
    const Numbers at{u8(in), u8(in)};
    PICC_MifareAuthenticate(client, at.a, at.b, key);
  }},
  {"MifareRead", [](Cursor& in) {
    Room out{in};
    const Numbers at{u8(in), u8(in)};
    PICC_MifareRead(client, at.a, at.b, &out);
  }},
  {"MifareWrite", [](Cursor& in) {
    Room data{in};
    const Numbers at{u8(in), u8(in)};
    PICC_MifareWrite(client, at.a, at.b, &data);
  }},
  {"MifareDebit", [](Cursor& in) {
    const Numbers at{u8(in), u8(in), u32(in)};
    PICC_MifareDebit(client, at.a, at.b, at.c);
  }},
  {"MifareCredit", [](Cursor& in) {
    const Numbers at{u8(in), u8(in), u32(in)};
    PICC_MifareCredit(client, at.a, at.b, at.c);
  }},
  {"MifareBackup", [](Cursor& in) {
    const Numbers at{u8(in), u8(in)};
    PICC_MifareBackup(client, at.a, at.b);
  }},
  {"SetMode", [](Cursor& in) { PICC_SetMode(client, u8(in)); }},
  {"SetProtocolType", [](Cursor& in) { PICC_SetProtocolType(client, u8(in)); }},
  {"SetFrameType", [](Cursor& in) { PICC_SetFrameType(client, u8(in)); }},
  {"SetDualAppHandling", [](Cursor& in) { PICC_SetDualAppHandling(client, u8(in)); }},
  {"SetCardFilter", [](Cursor& in) { PICC_SetCardFilter(client, static_cast<UInt16>(in.be16())); }},
  {"SetRfTimeout", [](Cursor& in) { PICC_SetRfTimeout(client, u32(in)); }},
  {"SetRFPowerCtrlInhibitFlag", [](Cursor& in) { PICC_SetRFPowerCtrlInhibitFlag(client, u8(in)); }},
  {"RfReset", [](Cursor& in) { PICC_RfReset(client, u32(in)); }},
  {"EnableCardSim", [](Cursor&) { PICC_EnableCardSim(client); }},
  {"DisableCardSim", [](Cursor&) { PICC_DisableCardSim(client); }},
  {"SetVariable", [](Cursor& in) {
    const Numbers set{u8(in), u8(in)};
    PICC_SetVariable(client, set.a, set.b);
  }},
  {"GetVariable", [](Cursor& in) {
    u8(in);  // Each call asks for a number of its own.
    const UInt8 asked = nextVariable++;
    int value = 0;
    if (PICC_GetVariable(client, asked, &value) == PICC_STATUS_OK) FUZZ_CHECK(value == asked);
  }},
  {"SetRcRegisters", [](Cursor& in) {
    const UInt8 count = u8(in);
    std::vector<UInt8> values(count);
    std::ranges::copy(in.takeUpTo(count), values.begin());
    PICC_SetRcRegisters(client, u8(in), values.data(), count);
  }},
  {"GetRcRegisters", [](Cursor& in) {
    const UInt8 count = u8(in);
    std::vector<UInt8> values(count);
    PICC_GetRcRegisters(client, u8(in), values.data(), count);
  }},
  {"DecRcRegister", [](Cursor& in) { UInt8 value; PICC_DecRcRegister(client, u8(in), &value); }},
  {"IncRcRegister", [](Cursor& in) { UInt8 value; PICC_IncRcRegister(client, u8(in), &value); }},
  {"GetAmpValue", [](Cursor& in) {
    const UInt8 count = u8(in);
    std::vector<UInt8> samples(count);
    PICC_GetAmpValue(client, samples.data(), count, u32(in));
  }},
  {"L1AnalogCommand", [](Cursor& in) {
    Room text{in};
    PICC_L1AnalogCommand(client, u8(in), &text);
  }},
  {"GetRfidDriverVersion", [](Cursor& in) { Room text{in}; PICC_GetRfidDriverVersion(client, &text); }},
  {"GetRfidParameterFileInfo", [](Cursor& in) {
    Room name{in};
    Room version{in};
    Room path{in};
    PICC_GetRfidParameterFileInfo(client, &name, &version, &path);
  }},
};
// clang-format on

void call(Cursor& calls) {
  const auto named = std::ranges::find_if(kOperations, [&](const Operation& operation) {
    const std::string name = std::string{operation.name} + ';';
    return calls.consume({reinterpret_cast<const uint8_t*>(name.data()), name.size()});
  });
  const Operation& operation =
      named != std::end(kOperations) ? *named : kOperations[calls.u8() % std::size(kOperations)];
  playedDaemon->settle();
  ownTime = {};
  const auto start = std::chrono::steady_clock::now();
  operation.run(calls);
  // Its own request, after one of the event thread's that went first.
  const auto bound = ownTime + 2 * kRequestMargin + kSlack;
  FUZZ_CHECK(std::chrono::steady_clock::now() - start <= bound);
}

/// Whether the reply queue of that name is still there.
bool queueLeft(const std::string& name) {
  const mqd_t queue = mq_open(name.c_str(), O_RDONLY);
  if (queue == static_cast<mqd_t>(-1)) return errno != ENOENT;
  mq_close(queue);
  return true;
}

}  // namespace

FUZZ_TARGET(input) {
  static Daemon& theDaemon = *new Daemon;
  playedDaemon = &theDaemon;
  nextVariable = 0;
  logPauseMicros = 0;

  Cursor cursor{input};
  constexpr uint8_t kSeparator[] = {0xFE, 0xFE};
  const Bytes rest = cursor.rest();
  Cursor calls{cursor.take(std::ranges::search(rest, kSeparator).begin() - rest.begin())};
  cursor.consume(kSeparator);
  theDaemon.play(cursor.rest());

  FUZZ_CHECK(PICC_New(&client) == PICC_STATUS_OK);
  for (int count = 0; count < kMostCalls && !calls.atEnd(); ++count) call(calls);
  const std::string replyQueue = client->clientQName;
  PICC_Free(client);
  client = nullptr;
  FUZZ_CHECK(!queueLeft(replyQueue));
  theDaemon.finish();
}

/// The system log, which takes the time that the daemon's moves give it for each line.
extern "C" [[gnu::visibility("default")]] void syslog(int /*priority*/, const char* /*format*/,
                                                      ...) {
  if (const int pause = logPauseMicros) usleep(static_cast<useconds_t>(pause));
}

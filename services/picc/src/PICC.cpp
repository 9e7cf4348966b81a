// Clients, and the exchange with the daemon.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "PICC_priv.h"
#include "platform.h"

namespace picc {
namespace {

constexpr mode_t kClientQueueMode = S_IRUSR | S_IWUSR | S_IWGRP;
constexpr long kClientQueueLength = 10;
constexpr long kClientMessageSize = 640;
constexpr unsigned kRequestPriority = 1;
constexpr auto kReplySlice = std::chrono::milliseconds{100};
/// How long a request waits for its answer beyond a time of its own, which most have not.
constexpr auto kAnswerMargin = std::chrono::seconds{10};
/// How long a request still waits for its answer once the daemon that took it has removed its
/// queue.
constexpr auto kAnswerAfterDaemonGone = std::chrono::seconds{1};
constexpr int kBitsPerDigit = 4;
constexpr int kMostNameTries = 256;
constexpr std::string_view kReplyQueuePrefix = "/PICCQ";
/// The most queues that the system can hold.
constexpr int kMostQueues = 65'536;

std::mutex PICC_Mutex;
std::atomic<unsigned> clientNumber;

const char* errorText() { return std::strerror(errno); }

/// "/PICCQ" with the process id and the client's number. The number goes back to 0 where its
/// digits would be cut, so that no two numbers of one round share a name.
void nameReplyQueue(PICC_ClientClass& client, unsigned number) {
  std::array<char, 2 * kQueueNameSize> name{};
  const int numberAt =
      std::snprintf(name.data(), name.size(), "%s%x", kReplyQueuePrefix.data(), getpid());
  const int bits = kBitsPerDigit * (static_cast<int>(kQueueNameSize) - 1 - numberAt);
  if (bits < std::numeric_limits<unsigned>::digits) number %= 1U << bits;
  std::snprintf(name.data() + numberAt, name.size() - numberAt, "%x", number);
  std::copy_n(name.begin(), kQueueNameSize - 1, client.clientQName);
}

/// Whether a queue's name still leads to it.
bool stillNamed(mqd_t queue) {
  struct stat status {};
  return fstat(queue, &status) == 0 && status.st_nlink > 0;
}

/// A live client holds the lock of its reply queue. Removes a queue of the name that nobody holds,
/// which a killed process left behind. Every removal of a client's queue is made under its lock,
/// while the name still leads to it, so that none removes a queue that another client has made.
void removeIfLeft(const char* name) {
  const mqd_t left = mq_open(name, O_RDWR);
  if (left == kNoQueue) return;
  if (flock(left, LOCK_EX | LOCK_NB) == 0 && stillNamed(left)) mq_unlink(name);
  mq_close(left);
}

/// Where the queues' file system is mounted, or nothing when it is not.
std::string queueFolder() {
  std::FILE* const mounts = std::fopen("/proc/self/mountinfo", "re");
  if (mounts == nullptr) return {};
  // A line: id, parent, device, root, mount point, options, optional fields, "-", type, ...
  constexpr int kMountPointField = 4;
  constexpr std::string_view kQueuesType = " - mqueue ";
  std::string folder;
  std::array<char, 4096> line{};
  while (folder.empty() && std::fgets(line.data(), line.size(), mounts) != nullptr) {
    const std::string_view text{line.data()};
    if (text.find(kQueuesType) == std::string_view::npos) continue;
    size_t at = 0;
    for (int field = 0; field < kMountPointField && at != std::string_view::npos; ++field) {
      at = text.find(' ', at);
      if (at != std::string_view::npos) ++at;
    }
    if (at != std::string_view::npos) folder = text.substr(at, text.find(' ', at) - at);
  }
  std::fclose(mounts);
  return folder;
}

/// The most open files of a process that are looked at.
constexpr int kMostDescriptors = 65'536;

/// Whether the process has the queue of that name open, or may have: its files cannot be read.
bool mayHold(pid_t process, const std::string& name) {
  const std::string folder = "/proc/" + std::to_string(process) + "/fd/";
  DIR* const descriptors = opendir(folder.c_str());
  if (descriptors == nullptr) return errno != ENOENT;
  // One more than a queue's name, so that a longer link is not cut to one.
  std::array<char, kQueueNameSize + 1> target{};
  bool holds = false;
  const dirent* entry = nullptr;
  for (int seen = 0; !holds && seen < kMostDescriptors && (entry = readdir(descriptors)) != nullptr;
       ++seen) {
    const ssize_t length = readlink((folder + entry->d_name).c_str(), target.data(), target.size());
    holds = length >= 0 && std::string_view{target.data(), static_cast<size_t>(length)} == name;
  }
  closedir(descriptors);
  return holds;
}

/// Whether a live process other than this one has the reply queue of that name open, as a client
/// of an older build does, which holds no lock on its queue. The name spells a process id and a
/// client's number in hexadecimal without a mark between them, so every way of reading it counts.
bool heldByAnother(const std::string& name) {
  const std::string_view digits = std::string_view{name}.substr(kReplyQueuePrefix.size());
  const auto printed = [](std::string_view number) {
    return number.size() == 1 || number.front() != '0';
  };
  for (size_t cut = 1; cut < digits.size(); ++cut) {
    const std::string_view id = digits.substr(0, cut);
    if (!printed(id) || !printed(digits.substr(cut))) continue;
    pid_t process = 0;
    const auto [end, error] = std::from_chars(id.data(), id.data() + id.size(), process, 16);
    if (error != std::errc{} || end != id.data() + id.size()) continue;
    if (process != getpid() && mayHold(process, name)) return true;
  }
  return false;
}

/// Whether a text is made of lower-case hexadecimal digits only, as a client's number is printed.
bool isHexadecimal(std::string_view text) {
  return !text.empty() && std::ranges::all_of(text, [](char digit) {
    return (digit >= '0' && digit <= '9') || (digit >= 'a' && digit <= 'f');
  });
}

/// Removes the reply queues that killed processes left behind, which would else use up the user's
/// budget of queues. It takes the list of them where the queues' file system is mounted.
void removeLeftQueues() {
  const std::string folder = queueFolder();
  DIR* const entries = folder.empty() ? nullptr : opendir(folder.c_str());
  if (entries == nullptr) return;
  const dirent* entry = nullptr;
  for (int seen = 0; seen < kMostQueues && (entry = readdir(entries)) != nullptr; ++seen) {
    const std::string name = std::string{"/"} + entry->d_name;
    if (!name.starts_with(kReplyQueuePrefix) || name.size() >= kQueueNameSize) continue;
    const std::string_view digits = std::string_view{name}.substr(kReplyQueuePrefix.size());
    if (isHexadecimal(digits) && !heldByAnother(name)) removeIfLeft(name.c_str());
  }
  closedir(entries);
}

/// Creates the queue exclusively and locks it, taking over a queue left behind under its name.
/// Fails with EEXIST while a live client holds the name.
mqd_t makeReplyQueue(const char* name) {
  mq_attr attributes{};
  attributes.mq_maxmsg = kClientQueueLength;
  attributes.mq_msgsize = kClientMessageSize;
  for (bool first = true;; first = false) {
    const mqd_t queue = mq_open(name, O_RDWR | O_CREAT | O_EXCL, kClientQueueMode, &attributes);
    if (queue != kNoQueue) {
      if (flock(queue, LOCK_EX | LOCK_NB) == 0 && stillNamed(queue)) return queue;
      mq_close(queue);  // Taken over between its creation and its lock, so it is another's.
      errno = EEXIST;
      return kNoQueue;
    }
    if (errno != EEXIST || !first) return kNoQueue;
    removeIfLeft(name);
  }
}

/// Skips the names that live clients hold, of this process or of another whose id and number
/// spell the same.
Status createReplyQueue(PICC_ClientClass& client) {
  for (int tries = 0; tries < kMostNameTries; ++tries) {
    nameReplyQueue(client, clientNumber++);
    client.clientQDes = makeReplyQueue(client.clientQName);
    if (client.clientQDes != kNoQueue || errno != EEXIST) break;
  }
  if (client.clientQDes != kNoQueue) return PICC_STATUS_OK;

  syslog(LOG_CRIT, "Could not create client command Q %s: %i (%s)", client.clientQName, errno,
         errorText());
  return ERR_PICC_CLIENT_CREATE_ERROR;
}

Status allocateReplyBuffer(PICC_ClientClass& client) {
  mq_attr attributes{};
  if (mq_getattr(client.clientQDes, &attributes) != 0) {
    syslog(LOG_CRIT, "Could not get Client Q attributes: (%s)", errorText());
    return PICC_STATUS_QUEUE_UNREADABLE;
  }

  const auto size = static_cast<UInt32>(attributes.mq_msgsize);
  client.clientMsg = {new (std::nothrow) UInt8[size], 0, size};
  if (client.clientMsg.data != nullptr) return PICC_STATUS_OK;

  syslog(LOG_CRIT, "Error allocating %d bytes for Client Q message buffer (%s)",
         static_cast<int>(size), errorText());
  return PICC_STATUS_NO_MEMORY;
}

/// The owner of the first daemon's queue that the process opened. A queue that is found by the
/// daemon's name later, by any client, is the daemon's only when it has the same owner.
constexpr uid_t kNoOwner = static_cast<uid_t>(-1);
std::atomic<uid_t> daemonOwner{kNoOwner};

/// Whether a queue of that owner is the daemon's. The first that the process opens sets it.
bool hasTheDaemonsOwner(uid_t owner) {
  uid_t daemons = kNoOwner;
  return daemonOwner.compare_exchange_strong(daemons, owner) || daemons == owner;
}

Status openDaemonQueue(PICC_ClientClass& client, int priority) {
  client.daemonQDes = mq_open(kDaemonQueueName, O_WRONLY);
  if (client.daemonQDes == kNoQueue) {
    syslog(priority, "Could not open Daemon command Q %s (%s)", kDaemonQueueName, errorText());
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }
  struct stat status {};
  if (fstat(client.daemonQDes, &status) == 0 && hasTheDaemonsOwner(status.st_uid)) {
    return PICC_STATUS_OK;
  }
  mq_close(std::exchange(client.daemonQDes, kNoQueue));
  syslog(priority, "Refused Daemon command Q %s of user %u: the daemon is user %u",
         kDaemonQueueName, static_cast<unsigned>(status.st_uid),
         static_cast<unsigned>(daemonOwner.load()));
  return ERR_PICC_SERVICE_UNAVAILABLE;
}

Status findDaemon(PICC_ClientClass& client) { return openDaemonQueue(client, LOG_CRIT); }

Status joinEvents(PICC_ClientClass& client) {
  const Status status = acquireEvents();
  client.usesEvents = status == PICC_STATUS_OK;
  if (!client.usesEvents) syslog(LOG_CRIT, "Could not acquire Event object");
  return status;
}

/// Removes the reply queue's name before it closes it, which gives up its lock: see removeIfLeft().
/// Only while the name leads to it: another may have removed it, and a new client taken the name.
void closeReplyQueue(mqd_t& queue, const char* name) {
  if (queue == kNoQueue) return;
  if (stillNamed(queue) && mq_unlink(name) != 0) {
    syslog(LOG_ERR, "Error removing client Q: %i (%s)", errno, errorText());
  }
  if (mq_close(std::exchange(queue, kNoQueue)) != 0) {
    syslog(LOG_ERR, "Error closing client Q: %i", errno);
  }
}

void closeQueues(PICC_ClientClass& client) {
  closeReplyQueue(client.clientQDes, client.clientQName);
  closeReplyQueue(client.retiredQDes, client.retiredQName);
  if (client.daemonQDes != kNoQueue && mq_close(client.daemonQDes) != 0) {
    syslog(LOG_ERR, "Error closing Daemon Q: %i (%s)", errno, errorText());
  }
}

/// Repeats a system call that a signal interrupted.
int uninterrupted(auto call) {
  for (;;) {
    const auto result = static_cast<int>(call());
    if (result >= 0 || errno != EINTR) return result;
  }
}

/// Opens the daemon's queue again when the daemon that the client found has left its name.
Status reachDaemon(PICC_ClientClass& client) {
  if (client.daemonQDes != kNoQueue && stillNamed(client.daemonQDes)) return PICC_STATUS_OK;
  if (client.daemonQDes != kNoQueue) mq_close(std::exchange(client.daemonQDes, kNoQueue));
  return openDaemonQueue(client, LOG_ERR);
}

/// The end of a queue call that does not wait.
constexpr timespec kAlreadyPassed{};

/// Drops what waits on the reply queue, without waiting. It came before the request about to go
/// out, so it can only be a reply too many to an earlier one. A daemon that keeps the queue full
/// holds the request no longer than one queue's worth; the drops are logged once, after the drain,
/// so that a slow system log does not leave some of them waiting.
void dropWaitingReplies(const PICC_ClientClass& client) {
  const Buffer& buffer = client.clientMsg;
  long dropped = 0;
  int32_t lastType = 0;
  for (; dropped < kClientQueueLength; ++dropped) {
    const int length = uninterrupted([&] {
      return mq_timedreceive(client.clientQDes, reinterpret_cast<char*>(buffer.data), buffer.size,
                             nullptr, &kAlreadyPassed);
    });
    if (length < 0) break;
    lastType = 0;
    if (static_cast<size_t>(length) >= sizeof lastType) {
      std::memcpy(&lastType, buffer.data, sizeof lastType);
    }
  }
  if (dropped == 0) return;
  syslog(LOG_ERR,
         "%s: Replies dropped that came after their requests had been answered: %ld, the last %s",
         "PICC_SendAndReceiveMsg", dropped, PICC_MessageTypeString(lastType));
}

using Clock = std::chrono::steady_clock;

/// The end of a slice of a wait on a queue that begins now, on the clock that the queue calls read.
timespec sliceEnd(Clock::duration slice) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr long kPerSecond = std::chrono::nanoseconds{std::chrono::seconds{1}}.count();
  const long nanos = now.tv_nsec + static_cast<long>(std::chrono::nanoseconds{slice}.count());
  return {now.tv_sec + nanos / kPerSecond, nanos % kPerSecond};
}

/// What whileAnswerCanCome() gives once the daemon that the client found has left its queue's name,
/// once the client's own reply queue has lost its name, so that no answer can reach it, and once
/// the wait is over.
constexpr int kDaemonGone = -2;
constexpr int kReplyQueueGone = -3;
constexpr int kTimeUp = -4;

/// What a wait on a queue watches besides its end.
enum class Watch { kDaemonAndReplyQueue, kReplyQueue };

/// Makes a queue call that waits, slice after slice, until `end`, for as long as the daemon that
/// the client found owns its queue's name and the client's reply queue has its own. Returns the
/// call's result, -1 for a failure with errno, kDaemonGone, kReplyQueueGone or kTimeUp.
int whileAnswerCanCome(const PICC_ClientClass& client, Clock::time_point end, Watch watch,
                       auto call) {
  // The first slice is whole, which spares the clock in the usual exchange: a request begins its
  // waits with far more than a slice ahead of it.
  for (Clock::duration slice = kReplySlice;;) {
    const int result = uninterrupted([&] { return call(sliceEnd(slice)); });
    if (result >= 0 || errno != ETIMEDOUT) return result;
    if (watch == Watch::kDaemonAndReplyQueue && !stillNamed(client.daemonQDes)) return kDaemonGone;
    if (!stillNamed(client.clientQDes)) return kReplyQueueGone;
    const Clock::duration left = end - Clock::now();
    if (left <= Clock::duration::zero()) return kTimeUp;
    slice = std::min<Clock::duration>(left, kReplySlice);
  }
}

/// Makes the client a reply queue of a new name when it has none.
Status reachReplyQueue(PICC_ClientClass& client) {
  if (client.clientQDes != kNoQueue || createReplyQueue(client) == PICC_STATUS_OK) {
    return PICC_STATUS_OK;
  }
  return ERR_PICC_SERVICE_UNAVAILABLE;
}

/// Gives up the reply queue of a request that ends without its answer, which may still come: it
/// would else be taken for the answer to a later request. The next request makes another. The
/// client keeps the last queue that it gave up, and its name, so that such an answer goes there and
/// to no queue that another might make under that name; PICC_Free removes it.
Status giveUpReplyQueue(PICC_ClientClass& client, const char* why) {
  closeReplyQueue(client.retiredQDes, client.retiredQName);
  if (stillNamed(client.clientQDes)) {
    client.retiredQDes = std::exchange(client.clientQDes, kNoQueue);
    std::ranges::copy(client.clientQName, client.retiredQName);
  }
  closeReplyQueue(client.clientQDes, client.clientQName);
  syslog(LOG_ERR, "%s: %s", "PICC_SendAndReceiveMsg", why);
  return ERR_PICC_SERVICE_UNAVAILABLE;
}

/// Puts the client's reply queue name into the request, which it may change before it goes out.
/// The request waits for the daemon to take it and answer until `ownTime` and kAnswerMargin are
/// over.
Status PICC_SendAndReceiveMsg(PICC_ClientClass& client, PICCD_CmdMsg& request, PICCD_RspMsg& reply,
                              std::chrono::microseconds ownTime) {
  const std::lock_guard lock{PICC_Mutex};
  const Clock::time_point end = Clock::now() + ownTime + kAnswerMargin;
  if (const Status status = reachDaemon(client)) return status;
  if (const Status status = reachReplyQueue(client)) return status;
  std::ranges::copy(client.clientQName, request.clientQName);
  dropWaitingReplies(client);
  const int sent =
      whileAnswerCanCome(client, end, Watch::kDaemonAndReplyQueue, [&](const timespec& sliceEnd) {
        return mq_timedsend(client.daemonQDes, reinterpret_cast<const char*>(&request),
                            sizeof request, kRequestPriority, &sliceEnd);
      });
  if (sent == kDaemonGone) {
    syslog(LOG_ERR, "%s: The PICC Daemon went away before it took the request", __func__);
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }
  if (sent == kTimeUp) {
    syslog(LOG_ERR, "%s: The PICC Daemon took no request in time", __func__);
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }
  if (sent == kReplyQueueGone) {
    return giveUpReplyQueue(client,
                            "The client's reply queue was removed before the request went out");
  }
  if (sent < 0) {
    syslog(LOG_ERR, "%s: Err sending request to PICC Daemon: %i", __func__, errno);
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }

  const Buffer& buffer = client.clientMsg;
  const auto receive = [&](const timespec& until) {
    return mq_timedreceive(client.clientQDes, reinterpret_cast<char*>(buffer.data), buffer.size,
                           nullptr, &until);
  };
  int length = whileAnswerCanCome(client, end, Watch::kDaemonAndReplyQueue, receive);
  if (length == kDaemonGone) {
    // A daemon that removes its queue, as one does that stops, may still answer what it took.
    const Clock::time_point grace = std::min(end, Clock::now() + kAnswerAfterDaemonGone);
    length = whileAnswerCanCome(client, grace, Watch::kReplyQueue, receive);
    if (length == kTimeUp) length = kDaemonGone;
  }
  if (length < -1) {
    // An answer that came between the last slice and the look is the request's own.
    if (const int last = uninterrupted([&] { return receive(kAlreadyPassed); }); last >= 0) {
      length = last;
    }
  }
  if (length == kDaemonGone) {
    return giveUpReplyQueue(client, "The PICC Daemon went away before it answered");
  }
  if (length == kTimeUp) return giveUpReplyQueue(client, "The PICC Daemon did not answer in time");
  if (length == kReplyQueueGone) {
    return giveUpReplyQueue(client, "The client's reply queue was removed before the answer came");
  }
  if (length < 0) syslog(LOG_ERR, "%s: Err receiving response message: %i", __func__, errno);
  if (length != sizeof reply) {
    syslog(LOG_ERR, "%s: Incorrect size for a PICC Response: %i", __func__, length);
    return ERR_PICC_BAD_RESPONSE;
  }
  std::memcpy(&reply, buffer.data, sizeof reply);
  return PICC_STATUS_OK;
}

bool answers(int32_t reply, int32_t command) {
  constexpr int32_t kReplyOffset = int32_t{PICCD_RSP_SET_SERVER_MODE} - PICCD_CMD_SET_SERVER_MODE;
  switch (command) {
    case PICCD_CMD_GET_AMP_VALUE: return reply == PICCD_RSP_GET_AMP_VALUE;
    case PICCD_CMD_SET_RFPOWERCTRLINHIBITFLAG: return reply == PICCD_RSP_SET_RFPOWERCTRLINHIBITFLAG;
    case PICCD_CMD_SET_RF_TIMEOUT:  // Some daemons answer it as they answer a change of mode.
      return reply == PICCD_RSP_SET_RF_TIMEOUT || reply == PICCD_RSP_SET_SERVER_MODE;
    default: return reply == command + kReplyOffset;
  }
}

void logWrongType(const char* function, Wording wording, long type) {
  if (wording == Wording::kTypeNumber || wording == Wording::kNumbers) {
    syslog(LOG_ERR, "%s: Incorrect message response type: %li", function, type);
  } else {
    syslog(LOG_ERR, "%s: Incorrect message response type: %s", function,
           PICC_MessageTypeString(type));
  }
}

void logFailure(const char* function, Wording wording, Status status) {
  if (wording == Wording::kNumbers) {
    syslog(LOG_ERR, "%s - Service failed: 0x%x", function, status);
  } else if (wording == Wording::kServiceStatus) {
    syslog(LOG_ERR, "%s - Service status: %s", function, PICC_Status_String(status));
  } else {
    syslog(LOG_ERR, "%s - Service failed: %s", function, PICC_Status_String(status));
  }
}

}  // namespace

Request::Request(PICC_ClientClass* client, PICCD_Command command, Wording wording,
                 const char* function)
    : client_(client), wording_(wording), function_(function) {
  request_.mtype = command;
}

Status Request::send() {
  if (client_ == nullptr) return badParameter("NULL", function_);
  const Status status = exchange();
  return status != PICC_STATUS_OK ? status : check();
}

Status Request::exchange() {
  const Status status = PICC_SendAndReceiveMsg(*client_, request_, reply_, ownTime_);
  if (status != PICC_STATUS_OK && wording_ == Wording::kAlsoErr) {
    syslog(LOG_ERR, "%s: Err", function_);
  }
  return status;
}

Status Request::check() {
  answered_ = answers(reply_.mtype, request_.mtype);
  if (!answered_) {
    logWrongType(function_, wording_, reply_.mtype);
    return ERR_PICC_BAD_RESPONSE;
  }
  if (reply_.status != PICC_STATUS_OK) logFailure(function_, wording_, reply_.status);
  return reply_.status;
}

Status badParameter(const char* what, const char* function) {
  syslog(LOG_ERR, "%s: Bad Parameter (%s)", function, what);
  return PICC_STATUS_BAD_PARAMETER;
}

}  // namespace picc

using namespace picc;

Status PICC_New(PICC_Client** PICC) {
  if (PICC == nullptr) return PICC_STATUS_BAD_PARAMETER;
  const rlimit unlimited{RLIM_INFINITY, RLIM_INFINITY};
  setrlimit(RLIMIT_MSGQUEUE, &unlimited);  // Without the privilege, the present limit has to do.

  *PICC = new (std::nothrow) PICC_ClientClass;
  if (*PICC == nullptr) {
    LogError(LOG_ERR, "Error allocating memory for PICC Client");
    return PICC_STATUS_NO_MEMORY;
  }
  removeLeftQueues();
  for (const auto step : {createReplyQueue, allocateReplyBuffer, findDaemon, joinEvents}) {
    if (const Status status = step(**PICC)) {
      PICC_Free(*PICC);
      *PICC = nullptr;
      return status;
    }
  }
  return PICC_STATUS_OK;
}

void PICC_Free(PICC_Client* PICC) {
  if (PICC == nullptr) return;
  // First, so that a callback which is still using the client can finish.
  if (PICC->usesEvents) releaseEvents();
  closeQueues(*PICC);
  delete[] PICC->clientMsg.data;
  delete PICC;
}

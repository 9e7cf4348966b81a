// Clients, and the exchange with the daemon.

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <mutex>
#include <new>
#include <utility>

#include "PICC_priv.h"
#include "platform.h"

namespace picc {
namespace {

constexpr mode_t kClientQueueMode = S_IRUSR | S_IWUSR | S_IWGRP;
constexpr long kClientQueueLength = 10;
constexpr long kClientMessageSize = 640;
constexpr unsigned kRequestPriority = 1;
constexpr auto kMostDropTime = std::chrono::milliseconds{10};
constexpr auto kReplySlice = std::chrono::milliseconds{100};
constexpr int kBitsPerDigit = 4;
constexpr int kMostNameTries = 256;

std::mutex PICC_Mutex;
std::atomic<unsigned> clientNumber;

const char* errorText() { return std::strerror(errno); }

/// "/PICCQ" with the process id and the client's number. The number goes back to 0 where its
/// digits would be cut, so that no two numbers of one round share a name.
void nameReplyQueue(PICC_ClientClass& client, unsigned number) {
  std::array<char, 2 * kQueueNameSize> name{};
  const int numberAt = std::snprintf(name.data(), name.size(), "/PICCQ%x", getpid());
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

Status openDaemonQueue(PICC_ClientClass& client, int priority) {
  client.daemonQDes = mq_open(kDaemonQueueName, O_WRONLY);
  if (client.daemonQDes != kNoQueue) return PICC_STATUS_OK;

  syslog(priority, "Could not open Daemon command Q %s (%s)", kDaemonQueueName, errorText());
  return ERR_PICC_SERVICE_UNAVAILABLE;
}

Status findDaemon(PICC_ClientClass& client) { return openDaemonQueue(client, LOG_CRIT); }

Status joinEvents(PICC_ClientClass& client) {
  const Status status = acquireEvents();
  client.usesEvents = status == PICC_STATUS_OK;
  if (!client.usesEvents) syslog(LOG_CRIT, "Could not acquire Event object");
  return status;
}

void closeQueues(const PICC_ClientClass& client) {
  if (client.clientQDes != kNoQueue) {
    // Removed before it is closed, which gives up its lock: see removeIfLeft(). Only while the
    // name leads to it: another may have removed it, and a new client taken the name.
    if (stillNamed(client.clientQDes) && mq_unlink(client.clientQName) != 0) {
      syslog(LOG_ERR, "Error removing client Q: %i (%s)", errno, errorText());
    }
    if (mq_close(client.clientQDes) != 0) syslog(LOG_ERR, "Error closing client Q: %i", errno);
  }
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
/// holds the request no longer than the queue's length or kMostDropTime, whichever comes first.
void dropWaitingReplies(const PICC_ClientClass& client) {
  const Buffer& buffer = client.clientMsg;
  const auto end = std::chrono::steady_clock::now() + kMostDropTime;
  for (long dropped = 0; dropped < kClientQueueLength && std::chrono::steady_clock::now() < end;
       ++dropped) {
    const int length = uninterrupted([&] {
      return mq_timedreceive(client.clientQDes, reinterpret_cast<char*>(buffer.data), buffer.size,
                             nullptr, &kAlreadyPassed);
    });
    if (length < 0) return;
    int32_t type = 0;
    if (static_cast<size_t>(length) >= sizeof type) std::memcpy(&type, buffer.data, sizeof type);
    syslog(LOG_ERR, "%s: Dropped a reply that came after its request had been answered: %s",
           "PICC_SendAndReceiveMsg", PICC_MessageTypeString(type));
  }
}

/// The end of the next slice of a wait on a queue, on the clock that the queue calls read.
timespec inOneSlice() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  constexpr long kSlice = std::chrono::nanoseconds{kReplySlice}.count();
  constexpr long kPerSecond = std::chrono::nanoseconds{std::chrono::seconds{1}}.count();
  const long nanos = now.tv_nsec + kSlice;
  return {now.tv_sec + nanos / kPerSecond, nanos % kPerSecond};
}

/// What whileAnswerCanCome() gives once the daemon that the client found has left its queue's name,
/// and once the client's own reply queue has lost its name, so that no answer can reach it.
constexpr int kDaemonGone = -2;
constexpr int kReplyQueueGone = -3;

/// Makes a queue call that waits until the time that it is given, slice after slice, for as long
/// as the daemon that the client found owns its queue's name and the client's reply queue has its
/// own. Returns the call's result, -1 for a failure with errno, kDaemonGone or kReplyQueueGone.
int whileAnswerCanCome(const PICC_ClientClass& client, auto call) {
  for (;;) {
    const timespec sliceEnd = inOneSlice();
    const int result = uninterrupted([&] { return call(sliceEnd); });
    if (result >= 0 || errno != ETIMEDOUT) return result;
    if (!stillNamed(client.daemonQDes)) return kDaemonGone;
    if (!stillNamed(client.clientQDes)) return kReplyQueueGone;
  }
}

/// Makes the client a reply queue of a new name when another has removed its own.
Status reachReplyQueue(PICC_ClientClass& client) {
  if (client.clientQDes != kNoQueue || createReplyQueue(client) == PICC_STATUS_OK) {
    return PICC_STATUS_OK;
  }
  return ERR_PICC_SERVICE_UNAVAILABLE;
}

/// Gives up a reply queue that has lost its name; the next request makes another.
Status replyQueueGone(PICC_ClientClass& client, const char* before) {
  mq_close(std::exchange(client.clientQDes, kNoQueue));
  syslog(LOG_ERR, "%s: The client's reply queue was removed before %s", "PICC_SendAndReceiveMsg",
         before);
  return ERR_PICC_SERVICE_UNAVAILABLE;
}

/// Puts the client's reply queue name into the request, which it may change before it goes out.
Status PICC_SendAndReceiveMsg(PICC_ClientClass& client, PICCD_CmdMsg& request,
                              PICCD_RspMsg& reply) {
  const std::lock_guard lock{PICC_Mutex};
  if (const Status status = reachDaemon(client)) return status;
  if (const Status status = reachReplyQueue(client)) return status;
  std::ranges::copy(client.clientQName, request.clientQName);
  dropWaitingReplies(client);
  const int sent = whileAnswerCanCome(client, [&](const timespec& sliceEnd) {
    return mq_timedsend(client.daemonQDes, reinterpret_cast<const char*>(&request), sizeof request,
                        kRequestPriority, &sliceEnd);
  });
  if (sent == kDaemonGone) {
    syslog(LOG_ERR, "%s: The PICC Daemon went away before it took the request", __func__);
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }
  if (sent == kReplyQueueGone) return replyQueueGone(client, "the request went out");
  if (sent < 0) {
    syslog(LOG_ERR, "%s: Err sending request to PICC Daemon: %i", __func__, errno);
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }

  const Buffer& buffer = client.clientMsg;
  const auto receive = [&](const timespec& end) {
    return mq_timedreceive(client.clientQDes, reinterpret_cast<char*>(buffer.data), buffer.size,
                           nullptr, &end);
  };
  int length = whileAnswerCanCome(client, receive);
  if (length == kDaemonGone || length == kReplyQueueGone) {
    // An answer that came between the last slice and the look is the request's own.
    if (const int last = uninterrupted([&] { return receive(kAlreadyPassed); }); last >= 0) {
      length = last;
    }
  }
  if (length == kDaemonGone) {
    syslog(LOG_ERR, "%s: The PICC Daemon went away before it answered", __func__);
    return ERR_PICC_SERVICE_UNAVAILABLE;
  }
  if (length == kReplyQueueGone) return replyQueueGone(client, "the answer came");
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
  const Status status = PICC_SendAndReceiveMsg(*client_, request_, reply_);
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

// A small event service, configuration client and error log.
//
// An event is raised by sending its 32-bit number to the message queue "/wendEvents<pid in hex>" of
// the process that is to get it. A thread of this library reads that queue and calls the handlers.

#include "platform.h"

#include <fcntl.h>
#include <mqueue.h>
#include <pthread.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <new>

namespace {

constexpr Status kOk = 0;
constexpr Status kFailed = 1;
constexpr Status kBadParameter = 3;

constexpr mode_t kQueueMode = S_IRUSR | S_IWUSR | S_IWGRP;
constexpr long kQueueLength = 10;

struct Registration {
  UInt32 first = 0;
  UInt32 last = 0;
  CEvent_Handler handler = nullptr;
};

/// A handle is a place in here, counted from 1.
using Registrations = std::array<Registration, 8>;

std::array<char, 32> queueName() {
  std::array<char, 32> name;
  std::snprintf(name.data(), name.size(), "/wendEvents%x", getpid());
  return name;
}

}  // namespace

struct CEvent {
  mqd_t queue = -1;
  pthread_t thread{};
  int users = 1;  // Under objectMutex.

  std::mutex mutex;
  std::condition_variable unblocked;
  Registrations registrations;
  int blocks = 0;
  bool closed = false;
  bool closedByHandler = false;  // Then the thread itself must destroy the object.
};

struct CFG_Client {};

namespace {

// A process has one queue, so its users share one object.
std::mutex objectMutex;
CEvent* object = nullptr;

void destroy(CEvent* events) {
  mq_close(events->queue);
  delete events;
}

/// Returns false once the object is closed.
bool deliver(CEvent& events, UInt32 event) {
  std::unique_lock lock{events.mutex};
  events.unblocked.wait(lock, [&] { return events.blocks == 0 || events.closed; });
  for (const Registration& registration : events.registrations) {
    const auto [first, last, handler] = registration;
    if (events.closed || handler == nullptr || event < first || event > last) continue;
    lock.unlock();
    handler(event);
    lock.lock();
  }
  return !events.closed;
}

void* listen(void* argument) {
  auto* const events = static_cast<CEvent*>(argument);
  UInt32 event = 0;
  for (bool open = true; open;) {
    const ssize_t size =
        mq_receive(events->queue, reinterpret_cast<char*>(&event), sizeof event, nullptr);
    open = size < 0 ? errno == EINTR : deliver(*events, size == sizeof event ? event : 0);
  }
  if (events->closedByHandler) destroy(events);
  return nullptr;
}

/// The thread takes none of the application's signals.
bool startListening(CEvent& events) {
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const int error = pthread_create(&events.thread, nullptr, listen, &events);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  return error == 0;
}

CEvent* create() {
  auto* const events = new (std::nothrow) CEvent;
  if (events == nullptr) return nullptr;

  mq_attr attributes{};
  attributes.mq_maxmsg = kQueueLength;
  attributes.mq_msgsize = sizeof(UInt32);
  mq_unlink(queueName().data());  // A process that had this id may have left it behind.
  events->queue = mq_open(queueName().data(), O_RDWR | O_CREAT | O_EXCL, kQueueMode, &attributes);
  if (events->queue != -1 && startListening(*events)) return events;

  mq_unlink(queueName().data());
  destroy(events);
  return nullptr;
}

/// Waits for a handler that is running, unless that is who asks.
void shutDown(CEvent* events) {
  const pthread_t thread = events->thread;
  const bool fromHandler = pthread_equal(thread, pthread_self()) != 0;
  {
    const std::lock_guard lock{events->mutex};
    events->closed = true;
    events->closedByHandler = fromHandler;
  }
  if (fromHandler) {
    pthread_detach(thread);
    return;
  }

  events->unblocked.notify_one();
  const timespec noWait{};  // A full queue wakes the thread just as well.
  mq_timedsend(events->queue, "", 0, 0, &noWait);
  pthread_join(thread, nullptr);
  destroy(events);
}

}  // namespace

Status CEvent_New(CEvent** events) {
  if (events == nullptr) return kBadParameter;
  const std::lock_guard lock{objectMutex};
  if (object != nullptr) {
    ++object->users;
  } else {
    object = create();
  }
  *events = object;
  return object != nullptr ? kOk : kFailed;
}

void CEvent_Free(CEvent* events) {
  {
    const std::lock_guard lock{objectMutex};
    if (events == nullptr || --events->users > 0) return;
    object = nullptr;
    mq_unlink(queueName().data());
  }
  shutDown(events);
}

Status CEvent_RegisterForEvents(CEvent* events, UInt32 first, UInt32 last, CEvent_Handler handler,
                                UInt32* handle) {
  if (events == nullptr || handler == nullptr || handle == nullptr) return kBadParameter;
  const std::lock_guard lock{events->mutex};
  Registrations& all = events->registrations;
  auto* place = std::ranges::find(all, handler, &Registration::handler);
  const bool isNew = place == all.end();
  if (isNew) place = std::ranges::find(all, nullptr, &Registration::handler);
  if (place == all.end()) return kFailed;

  *place = {first, last, handler};
  *handle = static_cast<UInt32>(place - all.begin() + 1);
  return isNew ? kOk : kAlreadyRegistered;
}

Status CEvent_UnregisterEventHandler(CEvent* events, UInt32 handle) {
  if (events == nullptr || handle == 0 || handle > events->registrations.size()) {
    return kBadParameter;
  }
  const std::lock_guard lock{events->mutex};
  events->registrations[handle - 1] = {};
  return kOk;
}

Status CEvent_BlockEvents(CEvent* events) {
  if (events == nullptr) return kBadParameter;
  const std::lock_guard lock{events->mutex};
  ++events->blocks;
  return kOk;
}

Status CEvent_UnblockEvents(CEvent* events) {
  if (events == nullptr) return kBadParameter;
  const std::lock_guard lock{events->mutex};
  if (events->blocks == 0) return kFailed;
  --events->blocks;
  events->unblocked.notify_one();
  return kOk;
}

Status CFG_New(CFG_Client** client) {
  static CFG_Client theClient;
  if (client == nullptr) return kBadParameter;
  *client = &theClient;
  return kOk;
}

void LogError(int priority, const char* message) {
  if (message != nullptr) syslog(priority, "%s", message);
}

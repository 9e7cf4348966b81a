// The requests whose outcome comes later, as an event.

#include <syslog.h>
#include <unistd.h>

#include <atomic>
#include <mutex>

#include "PICC_priv.h"
#include "platform.h"

PICC_CallbackFn PollCompleteCallback;
PICC_StartPrePollCardCallbackFn PrePollCardCompleteCallback;
PICC_CardRemovedCallbackFn CardRemovedCallback;

namespace picc {
namespace {

/// Covers the four below. It is never held while the event service might wait for a handler.
std::mutex eventsMutex;
int clients = 0;
std::atomic<CEvent*> ceObj;
std::atomic<UInt32> eHandle;
CFG_Client* configClient = nullptr;

void call(auto& slot, auto... arguments) {
  if (const auto callback = std::atomic_ref{slot}.load()) callback(arguments...);
}

Status registerHandler(const char* function) {
  UInt32 handle = eHandle;
  const Status status = CEvent_RegisterForEvents(ceObj, EVENT_PICC_POLL_COMPLETE,
                                                 EVENT_PICC_MAX - 1, PICC_EventHandler, &handle);
  eHandle = handle;
  if (status == PICC_STATUS_OK || status == kAlreadyRegistered) return PICC_STATUS_OK;
  syslog(LOG_CRIT, "%s: Could not register for PICC events", function);
  return status;
}

void unregisterHandler() {
  if (const UInt32 handle = eHandle) CEvent_UnregisterEventHandler(ceObj, handle);
}

enum class BlockFailures { kLogged, kSilent };

/// Events are held back during the exchange, so that none overtakes the reply.
Status sendExpectingEvent(Request& request, BlockFailures failures) {
  const auto logged = [&](const char* step, Status status) {
    if (status == PICC_STATUS_OK || failures == BlockFailures::kSilent) return;
    syslog(LOG_ERR, "%s: %s Events Failed %lu", request.function(), step,
           static_cast<unsigned long>(status));
  };

  if (const Status status = registerHandler(request.function())) return status;
  logged("Block", CEvent_BlockEvents(ceObj));
  const Status status = request.exchange();
  logged("UnBlock", CEvent_UnblockEvents(ceObj));
  return status != PICC_STATUS_OK ? status : request.check();
}

Status unregisteringOnFailure(Status status) {
  if (status != PICC_STATUS_OK) unregisterHandler();
  return status;
}

/// The platform has no call that releases one, so the process keeps its first.
void ensureConfigClient() {
  const std::lock_guard lock{eventsMutex};
  if (configClient != nullptr || CFG_New(&configClient) == PICC_STATUS_OK) return;
  configClient = nullptr;
  syslog(LOG_CRIT, "Error creating CFG client\n");
}

}  // namespace

Status acquireEvents() {
  const std::lock_guard lock{eventsMutex};
  if (clients == 0) {
    CEvent* created = nullptr;
    if (const Status status = CEvent_New(&created)) return status;
    ceObj = created;
    eHandle = 0;
  }
  ++clients;
  return PICC_STATUS_OK;
}

void releaseEvents() {
  CEvent* last = nullptr;
  {
    const std::lock_guard lock{eventsMutex};
    if (--clients == 0) last = ceObj.exchange(nullptr);
  }
  if (last != nullptr) CEvent_Free(last);
}

}  // namespace picc

using namespace picc;

void PICC_EventHandler(UInt32 event) {
  switch (event) {
    case EVENT_PICC_POLL_COMPLETE: return call(PollCompleteCallback, event);
    case EVENT_PICC_CARD_REMOVED: return call(CardRemovedCallback, Status{PICC_STATUS_OK});
    case EVENT_PICC_CARD_DETECTED: return call(PrePollCardCompleteCallback);
    default: return;
  }
}

Status PICC_StartPolling(PICC_Client* PICC, UInt32 timeoutSecs, PICC_CallbackFn cb) {
  if (PICC == nullptr) return badParameter("Client NULL");
  if (cb == nullptr) return badParameter("Callback NULL");

  Request request{PICC, PICCD_CMD_START_POLLING};
  request.cmd().StartPolling = {timeoutSecs, getpid()};
  request.allowFor(std::chrono::seconds{timeoutSecs});
  std::atomic_ref{PollCompleteCallback} = cb;
  return unregisteringOnFailure(sendExpectingEvent(request, BlockFailures::kLogged));
}

Status PICC_StopPolling(PICC_Client* PICC) {
  if (PICC == nullptr) return badParameter();
  const Status status = Request{PICC, PICCD_CMD_STOP_POLLING}.send();
  unregisterHandler();  // Whatever the answer: the caller wants no more events.
  return status;
}

Status PICC_GetPollResult(PICC_Client* PICC, PICCD_PollInfo* result) {
  if (PICC == nullptr || result == nullptr) return badParameter();
  result->status = PICC_STATUS_TIMEOUT;

  Request request{PICC, PICCD_CMD_GET_POLL_RESULT, Wording::kNumbers};
  const Status status = request.send();
  unregisterHandler();
  if (status != PICC_STATUS_OK) return status;

  *result = request.rsp().GetPollResult;
  result->cardIdLen = std::min<UInt8>(result->cardIdLen, sizeof result->cardId);
  return status;
}

Status PICC_GetCurrentCardInfo(PICC_Client* PICC, UInt8* cardType, UInt8* cardIdLen,
                               UInt8* cardId) {
  if (PICC == nullptr || cardType == nullptr || cardIdLen == nullptr || cardId == nullptr) {
    return badParameter();
  }

  Request request{PICC, PICCD_CMD_GET_CURRENT_CARD_INFO, Wording::kTypeNumber};
  const Status status = request.send();
  unregisterHandler();
  if (status != PICC_STATUS_OK) return status;

  const PICCD_PollInfo& card = request.rsp().GetPollResult;
  *cardType = card.cardType;
  *cardIdLen = static_cast<UInt8>(copyOut(card.cardId, card.cardIdLen, cardId, sizeof card.cardId));
  return status;
}

Status PICC_RemoveCard(PICC_Client* PICC, PICC_CardRemovedCallbackFn callBack) {
  if (PICC == nullptr) return badParameter();

  Request request{PICC, PICCD_CMD_REMOVE_CARD};
  request.cmd().RemoveCard.Pid = getpid();
  std::atomic_ref{CardRemovedCallback} = callBack;
  return unregisteringOnFailure(sendExpectingEvent(request, BlockFailures::kSilent));
}

Status PICC_StartPrePollCard(PICC_Client* PICC, PICC_StartPrePollCardCallbackFn cb) {
  if (PICC == nullptr) return badParameter();
  if (cb == nullptr) return badParameter("Callback NULL");

  Request request{PICC, PICCD_CMD_START_PREPOLLCARD};
  request.cmd().StartPrePollCard.Pid = getpid();
  std::atomic_ref{PrePollCardCompleteCallback} = cb;
  ensureConfigClient();
  return sendExpectingEvent(request, BlockFailures::kLogged);
}

Status PICC_StopPrePollCard(PICC_Client* PICC) {
  return Request{PICC, PICCD_CMD_STOP_PREPOLLCARD}.send();
}

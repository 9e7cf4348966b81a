// What libwend_picc needs of the device's platform. libwend_platform provides it where the device's
// own libraries are not linked.
#pragma once

#include "BaseTypes.h"

extern "C" {
#pragma GCC visibility push(default)

struct CEvent;
struct CFG_Client;

using CEvent_Handler = void (*)(UInt32 event);

Status CEvent_New(CEvent** events);
void CEvent_Free(CEvent* events);

/// Has `handler` called for the events from `first` to `last`.
Status CEvent_RegisterForEvents(CEvent* events, UInt32 first, UInt32 last, CEvent_Handler handler,
                                UInt32* handle);
Status CEvent_UnregisterEventHandler(CEvent* events, UInt32 handle);

/// Events that come between these two are delivered afterwards.
Status CEvent_BlockEvents(CEvent* events);
Status CEvent_UnblockEvents(CEvent* events);

Status CFG_New(CFG_Client** client);

void LogError(int priority, const char* message);

#pragma GCC visibility pop
}

/// What a registration returns for a handler that has one already.
constexpr Status kAlreadyRegistered = 6;

/* libwend_picc: the client of the contactless-card daemon.
 *
 * Every request is one exchange with the daemon. A request goes to the daemon that owns the
 * daemon's queue when it is sent, also one that has started again since the client was made, as
 * long as that queue has the owner of the first daemon's queue that the process opened: a queue of
 * another owner under the daemon's name gets no request. A request waits for the daemon to take it
 * and answer it at most 10 seconds beyond the time that it gives the daemon, which only a poll
 * (its `timeoutSecs`) and a raw frame (its `timeout`, in units of 128 cycles of 13.56 MHz) do;
 * each request of another thread that goes first may keep it waiting as long again. A request whose
 * daemon removes its queue before it answers waits one second more for the answer. It returns 0,
 * or:
 *  - PICC_STATUS_BAD_PARAMETER for a null pointer, a Buffer without data, or a value out of range;
 *    nothing is then sent and nothing changes;
 *  - ERR_PICC_SERVICE_UNAVAILABLE when no daemon's queue is found, or only one of another owner,
 *    when the request could not be sent in time, or when its answer did not come: the daemon
 *    removed its queue, another removed the client's own, or the time was over. A request that
 *    ends so after it went out may have been carried out, a debit or a credit among them: read the
 *    value back before doing it again. Its answer, should it come later, is lost: the client then
 *    makes itself a reply queue of a new name;
 *  - ERR_PICC_BAD_RESPONSE when the answer has the wrong size or type;
 *  - the daemon's own status.
 * Failures go to the system log. Modes, types, filters and register numbers are the daemon's.
 *
 * Callbacks run on the event service's thread and may make requests. There is one callback of each
 * kind in a process: the latest request's.
 */
#ifndef WEND_PICC_H
#define WEND_PICC_H

#include "BaseTypes.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#pragma GCC visibility push(default)
#endif

enum {
  PICC_STATUS_OK = 0,
  PICC_STATUS_QUEUE_UNREADABLE = 1,
  PICC_STATUS_NO_MEMORY = 2,
  PICC_STATUS_BAD_PARAMETER = 3,
  PICC_STATUS_BUFFER_TOO_SMALL = 7,
  PICC_STATUS_TIMEOUT = 10
};

enum {
  ERR_PICC_CLIENT_CREATE_ERROR = 0x40000,
  ERR_PICC_SERVICE_UNAVAILABLE,
  ERR_PICC_BAD_RESPONSE,
  ERR_PICC_CMD_CANCELLED,
  ERR_PICC_POLL_TIMEOUT,
  ERR_PICC_CARD_NOT_FOUND,
  ERR_PICC_COLLISION,
  ERR_PICC_TYPE_NOT_SUPPORTED,
  ERR_PICC_CRC_ERR,
  ERR_PICC_PARITY_ERR,
  ERR_PICC_FRAMING_ERR,
  ERR_PICC_BIT_COUNT_ERR,
  ERR_PICC_TRANSMISSION_ERR,
  ERR_PICC_BYTE_COUNT_ERR,
  ERR_PICC_AUTHENTICATION_FAILED,
  ERR_PICC_ACCESS_TIMEOUT,
  ERR_PICC_READ_ERR,
  ERR_PICC_WRITE_ERR,
  ERR_PICC_NOT_AUTHORIZED,
  ERR_PICC_RETURN_CODE_ERR,
  ERR_PICC_VALUE_ERR,
  ERR_PICC_KEY_ERR,
  ERR_PICC_FIFO_OVERFLOW,
  ERR_PICC_TX_BUFFER_OVERFLOW,
  ERR_PICC_RX_BUFFER_OVERFLOW,
  ERR_PICC_DATA_CODING_ERR,
  ERR_PICC_GEN_PROTOCOL_ERR,
  ERR_PICC_EXCEEDED_RETRIES,
  ERR_PICC_BLOCK_PROTOCOL_ERR,
  ERR_PICC_UNK_COMMAND,
  ERR_PICC_COLLISION_INTERPRETED,
  ERR_PICC_TIMEOUT_WITH_ERR,
  ERR_PICC_ALREADY_POLLING,
  ERR_PICC_ALREADY_PREPOLLING,
  ERR_PICC_CARD_NOT_REMOVED,
  ERR_PICC_CODE_END
};

enum {
  EVENT_PICC_POLL_COMPLETE = 0x10000,
  EVENT_PICC_CARD_REMOVED,
  EVENT_PICC_POLL_CANCELLED,
  EVENT_PICC_CARD_DETECTING,
  EVENT_PICC_CARD_DETECTED,
  EVENT_PICC_MAX
};

typedef struct PICC_Client PICC_Client;

typedef struct PICCD_PollInfo {
  Status status;
  UInt8 cardType;
  UInt8 cardIdLen;
  UInt8 cardId[16];
} PICCD_PollInfo;

typedef void (*PICC_CallbackFn)(UInt32 event);
typedef void (*PICC_StartPrePollCardCallbackFn)(void);
typedef void (*PICC_CardRemovedCallbackFn)(Status status);

/* ---- Clients ---- */

/** Opens a client; `*PICC` is null after a failure. ERR_PICC_SERVICE_UNAVAILABLE: no daemon runs,
 * or the daemon's queue is not of the daemon's owner.
 * A live client holds a lock on its reply queue. The queues of clients that nobody holds, which
 * killed processes left behind, would use up the user's budget of queues: this removes them where
 * the queues' file system is mounted, as /dev/mqueue usually is, but for a queue that a live
 * process whose id its name may spell has open, as a client of an older build, which holds no
 * lock, does; elsewhere it takes over only the one of the new client's name, which a killed process
 * of the same id left. */
Status PICC_New(PICC_Client** PICC);

/** Closes a client and removes its queue. Events end with the process's last client. */
void PICC_Free(PICC_Client* PICC);

/* ---- Finding a card ---- */

/** Polls for a card; `cb` gets EVENT_PICC_POLL_COMPLETE when the poll is over. */
Status PICC_StartPolling(PICC_Client* PICC, UInt32 timeoutSecs, PICC_CallbackFn cb);

/* These three also end the delivery of events, whatever the daemon answers, until the next request
 * that has a callback. */

Status PICC_StopPolling(PICC_Client* PICC);

/** The outcome of the last poll. After a failure other than PICC_STATUS_BAD_PARAMETER,
 * `result->status` is PICC_STATUS_TIMEOUT. */
Status PICC_GetPollResult(PICC_Client* PICC, PICCD_PollInfo* result);

/** The card in the field. `cardId` holds 16 bytes. */
Status PICC_GetCurrentCardInfo(PICC_Client* PICC, UInt8* cardType, UInt8* cardIdLen, UInt8* cardId);

/** Has `callBack`, which may be null, called with 0 once the card has left the field. */
Status PICC_RemoveCard(PICC_Client* PICC, PICC_CardRemovedCallbackFn callBack);

/** Has `cb` called when a card approaches. */
Status PICC_StartPrePollCard(PICC_Client* PICC, PICC_StartPrePollCardCallbackFn cb);
Status PICC_StopPrePollCard(PICC_Client* PICC);

/* ---- Talking to a card. `apdu` and `buf` carry the command in and the answer out. ---- */

/** PICC_STATUS_BUFFER_TOO_SMALL for more than 512 bytes, and when the answer does not fit. */
Status PICC_ApduExchange(PICC_Client* PICC, Buffer* apdu);

/** A raw frame: its first 512 bytes are sent, and as much of the answer is stored as fits. When the
 * daemon reports a failure, the length and `*nBits` are 0. */
Status PICC_CommandExchange(PICC_Client* PICC, Buffer* buf, UInt8 cardType, UInt8 frameType,
                            UInt32 timeout, UInt32* nBits);

/** `key` has six bytes. */
Status PICC_MifareAuthenticate(PICC_Client* PICC, UInt8 blockNum, UInt8 keyType, const UInt8* key);

/** Stores as much as fits. */
Status PICC_MifareRead(PICC_Client* PICC, UInt8 startBlock, UInt8 numBlocks, Buffer* buf);

/** PICC_STATUS_BUFFER_TOO_SMALL, with nothing sent, for more than 255 bytes. */
Status PICC_MifareWrite(PICC_Client* PICC, UInt8 startBlock, UInt8 numBlocks, const Buffer* buf);

/** Change the value block at `valueAddr` and store the outcome at `resultAddr`. */
Status PICC_MifareDebit(PICC_Client* PICC, UInt8 valueAddr, UInt8 resultAddr, UInt32 amount);
Status PICC_MifareCredit(PICC_Client* PICC, UInt8 valueAddr, UInt8 resultAddr, UInt32 amount);

/** Copies a value block. */
Status PICC_MifareBackup(PICC_Client* PICC, UInt8 valueAddr, UInt8 backupAddr);

/* ---- The daemon and the RF front end ---- */

Status PICC_SetMode(PICC_Client* PICC, UInt8 mode);
Status PICC_SetProtocolType(PICC_Client* PICC, UInt8 ProtocolType);
Status PICC_SetFrameType(PICC_Client* PICC, UInt8 FrameType);
Status PICC_SetDualAppHandling(PICC_Client* PICC, UInt8 mode);
Status PICC_SetCardFilter(PICC_Client* PICC, UInt16 cardFilter);
Status PICC_SetRfTimeout(PICC_Client* PICC, UInt32 etus);
Status PICC_SetRFPowerCtrlInhibitFlag(PICC_Client* PICC, Boolean enabled);
Status PICC_RfReset(PICC_Client* PICC, UInt32 RfOffDelay);
Status PICC_EnableCardSim(PICC_Client* PICC);
Status PICC_DisableCardSim(PICC_Client* PICC);

Status PICC_SetVariable(PICC_Client* PICC, UInt8 varNumber, UInt8 varValue);
Status PICC_GetVariable(PICC_Client* PICC, UInt8 varNumber, int* varValue);

/** At least one register, among 0 to 62 for writing and 0 to 63 for reading. */
Status PICC_SetRcRegisters(PICC_Client* PICC, UInt8 rAddr, const UInt8* rData, UInt8 nRegs);
Status PICC_GetRcRegisters(PICC_Client* PICC, UInt8 rAddr, UInt8* rData, UInt8 nRegs);

/** Step one of the registers 0 to 63. */
Status PICC_DecRcRegister(PICC_Client* PICC, UInt8 rAddr, UInt8* newValue);
Status PICC_IncRcRegister(PICC_Client* PICC, UInt8 rAddr, UInt8* newValue);

/** Takes `num` amplitude samples; `data` gets 30 of them at most. */
Status PICC_GetAmpValue(PICC_Client* PICC, UInt8* data, UInt8 num, UInt32 interval);

/** Runs a step of the analogue test; `buf` gets its text without a NUL. A text that does not fit is
 * cut, ends in NUL, and gives PICC_STATUS_BUFFER_TOO_SMALL. */
Status PICC_L1AnalogCommand(PICC_Client* PICC, UInt8 stepCmd, Buffer* buf);

/** Stores as much of the version (32 bytes at most) as fits. */
Status PICC_GetRfidDriverVersion(PICC_Client* PICC, Buffer* version);

/** Stores as much of each value (40, 12 and 50 bytes at most) as fits, also when the result is
 * PICC_STATUS_BUFFER_TOO_SMALL, by which the daemon says that it shortened one. */
Status PICC_GetRfidParameterFileInfo(PICC_Client* PICC, Buffer* name, Buffer* version,
                                     Buffer* filePath);

/* ---- Texts. They are constant and never null. ---- */

const char* PICC_Status_String(Status status);
const char* PICC_MessageTypeString(long mtype);
const char* PICC_EventString(UInt32 event);

/* ---- For the event service. Applications neither call nor set these. ---- */

void PICC_EventHandler(UInt32 event);
extern PICC_CallbackFn PollCompleteCallback;
extern PICC_StartPrePollCardCallbackFn PrePollCardCompleteCallback;
extern PICC_CardRemovedCallbackFn CardRemovedCallback;

#if defined(__GNUC__)
#pragma GCC visibility pop
#endif

#ifdef __cplusplus
}
#endif

#endif

// The daemon's messages. This is a wire format: the same on 32-bit and 64-bit machines.
#pragma once

#include <bit>
#include <cstddef>

#include "PICC.h"

constexpr const char* kDaemonQueueName = "/piccdCmdQ";
constexpr size_t kQueueNameSize = 16;
constexpr size_t kBodySize = 528;

enum PICCD_Command : int32_t {
  PICCD_CMD_SET_SERVER_MODE = 1,
  PICCD_CMD_START_POLLING = 2,
  PICCD_CMD_STOP_POLLING = 3,
  PICCD_CMD_GET_POLL_RESULT = 4,
  PICCD_CMD_GET_CURRENT_CARD_INFO = 5,
  PICCD_CMD_COMMAND_EXCHANGE = 6,
  PICCD_CMD_APDU_EXCHANGE = 7,
  PICCD_CMD_MIFARE_READ = 8,
  PICCD_CMD_MIFARE_WRITE = 9,
  PICCD_CMD_MIFARE_AUTH = 10,
  PICCD_CMD_MIFARE_DEBIT = 11,
  PICCD_CMD_MIFARE_CREDIT = 12,
  PICCD_CMD_MIFARE_BACKUP = 13,
  PICCD_CMD_REMOVE_CARD = 14,
  PICCD_CMD_ADD_LISTENER = 15,
  PICCD_CMD_SET_RC_REGISTERS = 16,
  PICCD_CMD_GET_RC_REGISTERS = 17,
  PICCD_CMD_DEC_RC_REGISTER = 18,
  PICCD_CMD_INC_RC_REGISTER = 19,
  PICCD_CMD_SET_VARIABLE = 20,
  PICCD_CMD_GET_VARIABLE = 21,
  PICCD_CMD_L1_ANALOG = 22,
  PICCD_CMD_SET_RF_TIMEOUT = 23,
  PICCD_CMD_RF_RESET = 24,
  PICCD_CMD_SET_PROTOCOL_TYPE = 25,
  PICCD_CMD_SET_FRAME_TYPE = 26,
  PICCD_CMD_GET_RFID_DRIVER_VERSION = 27,
  PICCD_CMD_SET_DUAL_APP_HANDLING = 28,
  PICCD_CMD_SET_CARD_FILTER = 29,
  PICCD_CMD_GET_RFID_PARAMETER_FILE_INFO = 30,
  PICCD_CMD_TYPE_ENABLE_CARD_SIM = 31,
  PICCD_CMD_TYPE_DISABLE_CARD_SIM = 32,
  PICCD_CMD_START_PREPOLLCARD = 33,
  PICCD_CMD_STOP_PREPOLLCARD = 34,
  PICCD_CMD_GET_AMP_VALUE = 35,
  PICCD_CMD_SET_RFPOWERCTRLINHIBITFLAG = 36,
  PICCD_CMD_MAX = 37,
};

// Each is its command plus 0x10000, but for the last two, which the daemon has the other way round.
enum PICCD_Response : int32_t {
  PICCD_RSP_SET_SERVER_MODE = 0x10001,
  PICCD_RSP_START_POLLING = 0x10002,
  PICCD_RSP_STOP_POLLING = 0x10003,
  PICCD_RSP_GET_POLL_RESULT = 0x10004,
  PICCD_RSP_GET_CURRENT_CARD_INFO = 0x10005,
  PICCD_RSP_COMMAND_EXCHANGE = 0x10006,
  PICCD_RSP_APDU_EXCHANGE = 0x10007,
  PICCD_RSP_MIFARE_READ = 0x10008,
  PICCD_RSP_MIFARE_WRITE = 0x10009,
  PICCD_RSP_MIFARE_AUTH = 0x1000A,
  PICCD_RSP_MIFARE_DEBIT = 0x1000B,
  PICCD_RSP_MIFARE_CREDIT = 0x1000C,
  PICCD_RSP_MIFARE_BACKUP = 0x1000D,
  PICCD_RSP_REMOVE_CARD = 0x1000E,
  PICCD_RSP_ADD_LISTENER = 0x1000F,
  PICCD_RSP_SET_RC_REGISTERS = 0x10010,
  PICCD_RSP_GET_RC_REGISTERS = 0x10011,
  PICCD_RSP_DEC_RC_REGISTER = 0x10012,
  PICCD_RSP_INC_RC_REGISTER = 0x10013,
  PICCD_RSP_SET_VARIABLE = 0x10014,
  PICCD_RSP_GET_VARIABLE = 0x10015,
  PICCD_RSP_L1_ANALOG = 0x10016,
  PICCD_RSP_SET_RF_TIMEOUT = 0x10017,
  PICCD_RSP_RF_RESET = 0x10018,
  PICCD_RSP_SET_PROTOCOL_TYPE = 0x10019,
  PICCD_RSP_SET_FRAME_TYPE = 0x1001A,
  PICCD_RSP_GET_RFID_DRIVER_VERSION = 0x1001B,
  PICCD_RSP_SET_DUAL_APP_HANDLING = 0x1001C,
  PICCD_RSP_SET_CARD_FILTER = 0x1001D,
  PICCD_RSP_GET_RFID_PARAMETER_FILE_INFO = 0x1001E,
  PICCD_RSP_TYPE_ENABLE_CARD_SIM = 0x1001F,
  PICCD_RSP_TYPE_DISABLE_CARD_SIM = 0x10020,
  PICCD_RSP_START_PREPOLLCARD = 0x10021,
  PICCD_RSP_STOP_PREPOLLCARD = 0x10022,
  PICCD_RSP_GET_AMP_VALUE = 0x10024,
  PICCD_RSP_SET_RFPOWERCTRLINHIBITFLAG = 0x10023,
  PICCD_RSP_MAX = 0x10025,
};

struct PICCD_Mifare {
  UInt8 cmd;
  UInt8 startAddr;
  UInt8 valueAddr;
  UInt8 destAddr;
  UInt8 numBlocks;
  UInt8 keyType;
  UInt8 key[6];
  UInt8 data[512];
  UInt8 dataLen;
};

struct SEvent_Listener {
  int32_t pid;
  UInt32 min;
  UInt32 max;
};

// clang-format off
struct PICCD_Cmd_SetMode { UInt8 opMode; };
struct PICCD_Cmd_StartPolling { UInt32 timeout; int32_t Pid; };

union PICCD_Cmd {
  UInt8 bytes[kBodySize];  // First, so that `{}` clears the whole body.
  PICCD_Cmd_SetMode SetMode;
  PICCD_Cmd_StartPolling StartPolling;
  struct { UInt8 data[512], protocolType, frameType; UInt16 length; UInt32 timeout_etus; }
      CommandExchange;
  struct { UInt8 data[512]; UInt16 length; } ApduExchange;
  PICCD_Mifare MifareRead, MifareWrite, MifareAuthenticate, MifareDebit, MifareCredit, MifareBackup;
  struct { int32_t Pid; } RemoveCard, StartPrePollCard;
  struct { SEvent_Listener seListener; } AddListener;
  struct { UInt8 regAddr, nRegs, regData[64]; } SetRegs, GetRegs;
  struct { UInt8 regAddr; } DecReg, IncReg;
  struct { UInt8 varNumber, varValue; } SetVar;
  struct { UInt8 varNumber; } GetVar;
  struct { UInt8 stepCmd; } L1Analog;
  struct { UInt32 etus; } SetTimeout;
  struct { UInt32 RfOffDelay; } RfReset;
  struct { UInt8 type; } SetProtocol, SetFrameType;
  struct { UInt32 VersionSize; } GetRfidDriverVersion;
  struct { UInt8 mode; } SetDualAppHandling;
  struct { UInt16 filter; } SetCardFilter;
  struct { UInt32 nameSize, versionSize, filePathSize; } GetRfidParameterFileInfo;
  struct { UInt8 num, padding[3]; UInt32 interval; } GetAmp;
  struct { Boolean Enabled; } SetRFPowerCtrlInhibitFlag;
};

union PICCD_Rsp {
  UInt8 bytes[kBodySize];
  PICCD_PollInfo GetPollResult;
  struct { UInt8 data[512]; UInt16 length; UInt32 bitsReceived; } CommandExchange;
  struct { UInt8 data[512]; UInt16 length; } ApduExchange;
  PICCD_Mifare MifareRead, MifareDebit, MifareCredit, MifareBackup;
  struct { UInt8 regData[64]; } GetRegs;
  struct { UInt8 regValue; } DecReg, IncReg;
  struct { int32_t varValue; } GetVar;
  struct { UInt8 strBuf[512]; } L1Analog;
  struct { UInt8 VersionData[32]; UInt32 VersionLength; } GetRfidDriverVersion;
  struct {
    UInt8 nameData[40];     UInt32 nameLength;
    UInt8 versionData[12];  UInt32 versionLength;
    UInt8 filePathData[50]; UInt32 filePathLength;
  } GetRfidParameterFileInfo;
  struct { UInt8 ampValueArray[30]; } GetAmpValue;
};
// clang-format on

struct PICCD_CmdMsg {
  int32_t mtype;
  char clientQName[kQueueNameSize];
  PICCD_Cmd cmd;
};

struct PICCD_RspMsg {
  int32_t mtype;
  Status status;
  PICCD_Rsp rsp;
};

static_assert(std::endian::native == std::endian::little);
static_assert(sizeof(PICCD_CmdMsg) == 548 && offsetof(PICCD_CmdMsg, cmd) == 20);
static_assert(sizeof(PICCD_RspMsg) == 536 && offsetof(PICCD_RspMsg, rsp) == 8);
static_assert(sizeof(PICCD_PollInfo) == 24 && offsetof(PICCD_PollInfo, cardId) == 6);
static_assert(sizeof(PICCD_Mifare) == 525 && offsetof(PICCD_Mifare, data) == 12);
static_assert(offsetof(PICCD_Cmd, StartPolling.Pid) == 4);
static_assert(offsetof(PICCD_Cmd, CommandExchange.length) == 514);
static_assert(offsetof(PICCD_Cmd, CommandExchange.timeout_etus) == 516);
static_assert(offsetof(PICCD_Cmd, ApduExchange.length) == 512);
static_assert(offsetof(PICCD_Cmd, GetAmp.interval) == 4);
static_assert(offsetof(PICCD_Cmd, GetRfidParameterFileInfo.filePathSize) == 8);
static_assert(offsetof(PICCD_Rsp, CommandExchange.length) == 512);
static_assert(offsetof(PICCD_Rsp, CommandExchange.bitsReceived) == 516);
static_assert(offsetof(PICCD_Rsp, GetRfidDriverVersion.VersionLength) == 32);
static_assert(offsetof(PICCD_Rsp, GetRfidParameterFileInfo.nameLength) == 40);
static_assert(offsetof(PICCD_Rsp, GetRfidParameterFileInfo.versionLength) == 56);
static_assert(offsetof(PICCD_Rsp, GetRfidParameterFileInfo.filePathLength) == 112);

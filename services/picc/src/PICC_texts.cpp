#include "PICCD.h"

const char* PICC_Status_String(Status status) {
  switch (status) {
    case PICC_STATUS_OK: return "Success";
    case PICC_STATUS_TIMEOUT: return "PICC-Timeout";
    case ERR_PICC_CLIENT_CREATE_ERROR: return "PICC-Client Create Error";
    case ERR_PICC_SERVICE_UNAVAILABLE: return "PICC-Service Unavailable";
    case ERR_PICC_BAD_RESPONSE: return "PICC-Bad Response";
    case ERR_PICC_CMD_CANCELLED: return "PICC-Command Cancelled";
    case ERR_PICC_POLL_TIMEOUT: return "PICC-Polling Timed Out";
    case ERR_PICC_CARD_NOT_FOUND: return "PICC-Card Not Found";
    case ERR_PICC_COLLISION: return "PICC-Multiple Cards Detected";
    case ERR_PICC_TYPE_NOT_SUPPORTED: return "PICC-Card Type Not Supported";
    case ERR_PICC_CRC_ERR: return "PICC-CRC Error";
    case ERR_PICC_PARITY_ERR: return "PICC-Parity Error";
    case ERR_PICC_FRAMING_ERR: return "PICC-Framing Error";
    case ERR_PICC_BIT_COUNT_ERR: return "PICC-Bit Count Error";
    case ERR_PICC_TRANSMISSION_ERR: return "PICC-Transmission Error";
    case ERR_PICC_BYTE_COUNT_ERR: return "PICC-Byte Count Error";
    case ERR_PICC_AUTHENTICATION_FAILED: return "PICC-Authentication Failed";
    case ERR_PICC_ACCESS_TIMEOUT: return "PICC-Access Timeout";
    case ERR_PICC_READ_ERR: return "PICC-Read Error";
    case ERR_PICC_WRITE_ERR: return "PICC-Write Error";
    case ERR_PICC_NOT_AUTHORIZED: return "PICC-Not Authorized";
    case ERR_PICC_RETURN_CODE_ERR: return "PICC-Return Code Error";
    case ERR_PICC_VALUE_ERR: return "PICC-Value Error";
    case ERR_PICC_KEY_ERR: return "PICC-Key Error";
    case ERR_PICC_FIFO_OVERFLOW: return "PICC-FIFO Overflow";
    case ERR_PICC_TX_BUFFER_OVERFLOW: return "PICC-Transmit Buffer Overflow";
    case ERR_PICC_RX_BUFFER_OVERFLOW: return "PICC-Receive Buffer Overflow";
    case ERR_PICC_DATA_CODING_ERR: return "PICC-Data Coding Error";
    case ERR_PICC_GEN_PROTOCOL_ERR: return "PICC-General Protocol Error";
    case ERR_PICC_EXCEEDED_RETRIES: return "PICC-Exceeded Retries";
    case ERR_PICC_BLOCK_PROTOCOL_ERR: return "PICC-Block Protocol Error";
    case ERR_PICC_UNK_COMMAND: return "PICC-Unknown Command";
    case ERR_PICC_COLLISION_INTERPRETED: return "PICC-Transmission Error Reported As Collision";
    case ERR_PICC_TIMEOUT_WITH_ERR: return "PICC-Timeout With Error";
    case ERR_PICC_ALREADY_POLLING: return "PICC-Already polling";
    default: return "Unknown Status Code";
  }
}

#define PICCD_NAMES(request)                              \
  case PICCD_CMD_##request: return "PICCD_CMD_" #request; \
  case PICCD_RSP_##request: return "PICCD_RSP_" #request;

// Not every message has a text.
const char* PICC_MessageTypeString(long mtype) {
  switch (mtype) {
    PICCD_NAMES(SET_SERVER_MODE)
    PICCD_NAMES(START_POLLING)
    PICCD_NAMES(STOP_POLLING)
    PICCD_NAMES(GET_POLL_RESULT)
    PICCD_NAMES(COMMAND_EXCHANGE)
    PICCD_NAMES(APDU_EXCHANGE)
    PICCD_NAMES(MIFARE_READ)
    PICCD_NAMES(MIFARE_WRITE)
    PICCD_NAMES(MIFARE_AUTH)
    PICCD_NAMES(MIFARE_DEBIT)
    PICCD_NAMES(MIFARE_CREDIT)
    PICCD_NAMES(MIFARE_BACKUP)
    PICCD_NAMES(REMOVE_CARD)
    PICCD_NAMES(ADD_LISTENER)
    PICCD_NAMES(SET_RC_REGISTERS)
    PICCD_NAMES(GET_RC_REGISTERS)
    PICCD_NAMES(DEC_RC_REGISTER)
    PICCD_NAMES(INC_RC_REGISTER)
    PICCD_NAMES(SET_VARIABLE)
    PICCD_NAMES(GET_VARIABLE)
    PICCD_NAMES(L1_ANALOG)
    PICCD_NAMES(SET_RF_TIMEOUT)
    PICCD_NAMES(RF_RESET)
    PICCD_NAMES(SET_PROTOCOL_TYPE)
    PICCD_NAMES(SET_FRAME_TYPE)
    PICCD_NAMES(GET_RFID_DRIVER_VERSION)
    PICCD_NAMES(GET_RFID_PARAMETER_FILE_INFO)
    PICCD_NAMES(START_PREPOLLCARD)
    PICCD_NAMES(STOP_PREPOLLCARD)
    default: return "PICCD_UNKNOWN_MSG_TYPE";
  }
}

const char* PICC_EventString(UInt32 event) {
  switch (event) {
    case EVENT_PICC_POLL_COMPLETE: return "EVENT_PICC_POLL_COMPLETE";
    case EVENT_PICC_CARD_REMOVED: return "EVENT_PICC_CARD_REMOVED";
    case EVENT_PICC_POLL_CANCELLED: return "EVENT_PICC_POLL_CANCELLED";
    default: return "EVENT_PICC_UNKNOWN";
  }
}

// The requests that talk to a card.

#include <syslog.h>

#include <cstring>

#include "PICC_priv.h"

using namespace picc;

namespace {

Status overflow(const char* what, const char* function = __builtin_FUNCTION()) {
  syslog(LOG_ERR, "%s: %s", function, what);
  return PICC_STATUS_BUFFER_TOO_SMALL;
}

Status changeValue(Request& request, PICCD_Mifare& body, UInt8 valueAddr, UInt8 resultAddr,
                   UInt32 amount) {
  body.valueAddr = valueAddr;
  body.destAddr = resultAddr;
  body.dataLen = sizeof amount;
  std::memcpy(body.data, &amount, sizeof amount);
  return request.send();
}

}  // namespace

Status PICC_ApduExchange(PICC_Client* PICC, Buffer* apdu) {
  if (PICC == nullptr || !hasData(apdu)) return badParameter();

  Request request{PICC, PICCD_CMD_APDU_EXCHANGE, Wording::kServiceStatus};
  auto& command = request.cmd().ApduExchange;
  if (apdu->length > sizeof command.data) return overflow("Apdu Buffer Overflow 1");
  command.length = static_cast<UInt16>(apdu->length);
  std::copy_n(apdu->data, command.length, command.data);
  if (const Status status = request.send()) return status;

  const auto& answer = request.rsp().ApduExchange;
  if (answer.length > apdu->size) return overflow("Apdu Buffer Overflow 2");
  copyOut(answer.data, answer.length, *apdu);
  return PICC_STATUS_OK;
}

Status PICC_CommandExchange(PICC_Client* PICC, Buffer* buf, UInt8 cardType, UInt8 frameType,
                            UInt32 timeout, UInt32* nBits) {
  if (!hasData(buf) || nBits == nullptr) return badParameter();

  Request request{PICC, PICCD_CMD_COMMAND_EXCHANGE, Wording::kServiceStatus};
  auto& command = request.cmd().CommandExchange;
  command.protocolType = cardType;
  command.frameType = frameType;
  command.timeout_etus = timeout;
  request.allowFor(etuTime(timeout));
  command.length = static_cast<UInt16>(std::min<size_t>(buf->length, sizeof command.data));
  std::copy_n(buf->data, command.length, command.data);

  const Status status = request.send();
  if (status == PICC_STATUS_OK) {
    const auto& answer = request.rsp().CommandExchange;
    copyOut(answer.data, answer.length, *buf);
    *nBits = answer.bitsReceived;
  } else if (request.wasAnswered()) {
    buf->length = *nBits = 0;
  }
  return status;
}

Status PICC_MifareAuthenticate(PICC_Client* PICC, UInt8 blockNum, UInt8 keyType, const UInt8* key) {
  if (key == nullptr) return badParameter();

  Request request{PICC, PICCD_CMD_MIFARE_AUTH};
  PICCD_Mifare& body = request.cmd().MifareAuthenticate;
  body.startAddr = blockNum;
  body.numBlocks = 1;
  body.keyType = keyType;
  std::copy_n(key, sizeof body.key, body.key);
  return request.send();
}

Status PICC_MifareRead(PICC_Client* PICC, UInt8 startBlock, UInt8 numBlocks, Buffer* buf) {
  if (!hasData(buf)) return badParameter();

  Request request{PICC, PICCD_CMD_MIFARE_READ};
  request.cmd().MifareRead.startAddr = startBlock;
  request.cmd().MifareRead.numBlocks = numBlocks;
  if (const Status status = request.send()) return status;

  const PICCD_Mifare& blocks = request.rsp().MifareRead;
  copyOut(blocks.data, blocks.dataLen, *buf);
  return PICC_STATUS_OK;
}

Status PICC_MifareWrite(PICC_Client* PICC, UInt8 startBlock, UInt8 numBlocks, const Buffer* buf) {
  if (PICC == nullptr || !hasData(buf)) return badParameter();
  if (buf->length > UINT8_MAX) return overflow("Mifare Buffer Overflow");

  Request request{PICC, PICCD_CMD_MIFARE_WRITE};
  PICCD_Mifare& body = request.cmd().MifareWrite;
  body.startAddr = startBlock;
  body.numBlocks = numBlocks;
  body.dataLen = static_cast<UInt8>(buf->length);
  std::copy_n(buf->data, body.dataLen, body.data);
  return request.send();
}

Status PICC_MifareDebit(PICC_Client* PICC, UInt8 valueAddr, UInt8 resultAddr, UInt32 amount) {
  Request request{PICC, PICCD_CMD_MIFARE_DEBIT};
  return changeValue(request, request.cmd().MifareDebit, valueAddr, resultAddr, amount);
}

Status PICC_MifareCredit(PICC_Client* PICC, UInt8 valueAddr, UInt8 resultAddr, UInt32 amount) {
  Request request{PICC, PICCD_CMD_MIFARE_CREDIT};
  return changeValue(request, request.cmd().MifareCredit, valueAddr, resultAddr, amount);
}

Status PICC_MifareBackup(PICC_Client* PICC, UInt8 valueAddr, UInt8 backupAddr) {
  Request request{PICC, PICCD_CMD_MIFARE_BACKUP};
  request.cmd().MifareBackup.valueAddr = valueAddr;
  request.cmd().MifareBackup.destAddr = backupAddr;
  return request.send();
}

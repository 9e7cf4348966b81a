// The requests that set up and question the daemon and its RF front end.

#include <syslog.h>

#include "PICC_priv.h"

using namespace picc;

namespace {

constexpr int kRegisters = 64;
constexpr int kWritableRegisters = 63;

bool areRegisters(UInt8 first, UInt8 count, int available) {
  return count > 0 && first + count <= available;
}

Status stepRegister(PICC_Client* client, PICCD_Command command, UInt8 address, UInt8* newValue,
                    const char* function = __builtin_FUNCTION()) {
  if (newValue == nullptr || address >= kRegisters) return badParameter("NULL", function);

  // Both directions have the same bodies.
  Request request{client, command, Wording::kUsual, function};
  request.cmd().IncReg.regAddr = address;
  if (const Status status = request.send()) return status;
  *newValue = request.rsp().IncReg.regValue;
  return PICC_STATUS_OK;
}

void makeEmpty(Buffer& text) {
  text.data[0] = 0;
  text.length = 0;
}

}  // namespace

Status PICC_SetMode(PICC_Client* PICC, UInt8 mode) {
  Request request{PICC, PICCD_CMD_SET_SERVER_MODE};
  request.cmd().SetMode.opMode = mode;
  return request.send();
}

Status PICC_SetProtocolType(PICC_Client* PICC, UInt8 ProtocolType) {
  Request request{PICC, PICCD_CMD_SET_PROTOCOL_TYPE};
  request.cmd().SetProtocol.type = ProtocolType;
  return request.send();
}

Status PICC_SetFrameType(PICC_Client* PICC, UInt8 FrameType) {
  Request request{PICC, PICCD_CMD_SET_FRAME_TYPE};
  request.cmd().SetFrameType.type = FrameType;
  return request.send();
}

Status PICC_SetDualAppHandling(PICC_Client* PICC, UInt8 mode) {
  Request request{PICC, PICCD_CMD_SET_DUAL_APP_HANDLING, Wording::kAlsoErr};
  request.cmd().SetDualAppHandling.mode = mode;
  return request.send();
}

Status PICC_SetCardFilter(PICC_Client* PICC, UInt16 cardFilter) {
  Request request{PICC, PICCD_CMD_SET_CARD_FILTER};
  request.cmd().SetCardFilter.filter = cardFilter;
  return request.send();
}

Status PICC_SetRfTimeout(PICC_Client* PICC, UInt32 etus) {
  Request request{PICC, PICCD_CMD_SET_RF_TIMEOUT};
  request.cmd().SetTimeout.etus = etus;
  return request.send();
}

Status PICC_SetRFPowerCtrlInhibitFlag(PICC_Client* PICC, Boolean enabled) {
  Request request{PICC, PICCD_CMD_SET_RFPOWERCTRLINHIBITFLAG, Wording::kAlsoErr};
  request.cmd().SetRFPowerCtrlInhibitFlag.Enabled = enabled;
  return request.send();
}

Status PICC_RfReset(PICC_Client* PICC, UInt32 RfOffDelay) {
  Request request{PICC, PICCD_CMD_RF_RESET};
  request.cmd().RfReset.RfOffDelay = RfOffDelay;
  return request.send();
}

Status PICC_SetVariable(PICC_Client* PICC, UInt8 varNumber, UInt8 varValue) {
  Request request{PICC, PICCD_CMD_SET_VARIABLE, Wording::kAlsoErr};
  request.cmd().SetVar = {varNumber, varValue};
  return request.send();
}

Status PICC_GetVariable(PICC_Client* PICC, UInt8 varNumber, int* varValue) {
  if (varValue == nullptr) return badParameter();

  Request request{PICC, PICCD_CMD_GET_VARIABLE, Wording::kAlsoErr};
  request.cmd().GetVar.varNumber = varNumber;
  if (const Status status = request.send()) return status;
  *varValue = request.rsp().GetVar.varValue;
  return PICC_STATUS_OK;
}

Status PICC_EnableCardSim(PICC_Client* PICC) {
  return Request{PICC, PICCD_CMD_TYPE_ENABLE_CARD_SIM, Wording::kAlsoErr}.send();
}

Status PICC_DisableCardSim(PICC_Client* PICC) {
  return Request{PICC, PICCD_CMD_TYPE_DISABLE_CARD_SIM, Wording::kAlsoErr}.send();
}

Status PICC_SetRcRegisters(PICC_Client* PICC, UInt8 rAddr, const UInt8* rData, UInt8 nRegs) {
  if (rData == nullptr || !areRegisters(rAddr, nRegs, kWritableRegisters)) return badParameter();

  Request request{PICC, PICCD_CMD_SET_RC_REGISTERS, Wording::kAlsoErr};
  request.cmd().SetRegs = {rAddr, nRegs, {}};
  std::copy_n(rData, nRegs, request.cmd().SetRegs.regData);
  return request.send();
}

Status PICC_GetRcRegisters(PICC_Client* PICC, UInt8 rAddr, UInt8* rData, UInt8 nRegs) {
  if (rData == nullptr || !areRegisters(rAddr, nRegs, kRegisters)) return badParameter();

  Request request{PICC, PICCD_CMD_GET_RC_REGISTERS};
  request.cmd().GetRegs = {rAddr, nRegs, {}};
  if (const Status status = request.send()) return status;
  copyOut(request.rsp().GetRegs.regData, nRegs, rData, nRegs);
  return PICC_STATUS_OK;
}

Status PICC_DecRcRegister(PICC_Client* PICC, UInt8 rAddr, UInt8* newValue) {
  return stepRegister(PICC, PICCD_CMD_DEC_RC_REGISTER, rAddr, newValue);
}

Status PICC_IncRcRegister(PICC_Client* PICC, UInt8 rAddr, UInt8* newValue) {
  return stepRegister(PICC, PICCD_CMD_INC_RC_REGISTER, rAddr, newValue);
}

Status PICC_GetAmpValue(PICC_Client* PICC, UInt8* data, UInt8 num, UInt32 interval) {
  if (data == nullptr) return badParameter();

  Request request{PICC, PICCD_CMD_GET_AMP_VALUE};
  request.cmd().GetAmp = {num, {}, interval};
  if (const Status status = request.send()) return status;
  copyOut(request.rsp().GetAmpValue.ampValueArray, num, data, num);
  return PICC_STATUS_OK;
}

Status PICC_L1AnalogCommand(PICC_Client* PICC, UInt8 stepCmd, Buffer* buf) {
  if (!hasRoom(buf)) return badParameter();

  Request request{PICC, PICCD_CMD_L1_ANALOG};
  request.cmd().L1Analog.stepCmd = stepCmd;
  if (const Status status = request.send()) return status;

  const auto& text = request.rsp().L1Analog.strBuf;
  const auto length = static_cast<size_t>(std::ranges::find(text, 0) - std::begin(text));
  copyOut(text, length, *buf);
  if (length <= buf->size) return PICC_STATUS_OK;

  buf->data[buf->size - 1] = 0;
  syslog(LOG_ERR, "%s: String Buffer Overflow ", __func__);
  return PICC_STATUS_BUFFER_TOO_SMALL;
}

Status PICC_GetRfidDriverVersion(PICC_Client* PICC, Buffer* version) {
  if (PICC == nullptr || !hasRoom(version)) return badParameter();
  makeEmpty(*version);

  Request request{PICC, PICCD_CMD_GET_RFID_DRIVER_VERSION, Wording::kServiceStatus};
  request.cmd().GetRfidDriverVersion.VersionSize = version->size;
  if (const Status status = request.send()) return status;

  const auto& driver = request.rsp().GetRfidDriverVersion;
  copyOut(driver.VersionData, driver.VersionLength, *version);
  return PICC_STATUS_OK;
}

Status PICC_GetRfidParameterFileInfo(PICC_Client* PICC, Buffer* name, Buffer* version,
                                     Buffer* filePath) {
  if (PICC == nullptr || !hasRoom(name) || !hasRoom(version) || !hasRoom(filePath)) {
    return badParameter();
  }
  for (Buffer* text : {name, version, filePath}) makeEmpty(*text);

  Request request{PICC, PICCD_CMD_GET_RFID_PARAMETER_FILE_INFO, Wording::kServiceStatus};
  request.cmd().GetRfidParameterFileInfo = {name->size, version->size, filePath->size};
  const Status status = request.send();
  if (status != PICC_STATUS_OK && status != PICC_STATUS_BUFFER_TOO_SMALL) return status;

  const auto& file = request.rsp().GetRfidParameterFileInfo;
  copyOut(file.nameData, file.nameLength, *name);
  copyOut(file.versionData, file.versionLength, *version);
  copyOut(file.filePathData, file.filePathLength, *filePath);
  return status;
}

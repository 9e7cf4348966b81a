// What a request needs to know of the reader. Each is empty, or false, when the reader does not
// say.
#pragma once

#include <array>
#include <string>

#include "link/codes.h"
#include "norvik/admin.h"
#include "norvik/config.h"
#include "norvik/icc.h"
#include "support/bytes.h"

namespace nvk::gateway {

inline std::string readerText(int (*query)(char* text, int* length)) {
  std::array<char, 128> text{};
  int length = lengthOf(text);
  return query(text.data(), &length) == kOk ? std::string{fieldText(text)} : "";
}

inline std::string readerFirmwareVersion() { return readerText(device_getFirmwareVersion_Len); }
inline std::string readerSerialNumber() { return readerText(config_getSerialNumber_Len); }

inline bool isCardSeated() {
  uint8_t status = 0;
  return icc_getICCReaderStatus(&status) == kOk && (status & ICC_STATUS_SEATED) != 0;
}

}  // namespace nvk::gateway

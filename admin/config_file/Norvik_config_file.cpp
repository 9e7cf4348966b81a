// Brings a VAQ2 reader into the configuration that a file describes.

#include <new>

#include "admin/config_file/tables.h"
#include "link/gate.h"
#include "norvik/config.h"
#include "norvik/emv_config.h"
#include "support/file.h"
#include "support/guarded.h"
#include "transactions/kernel_commands.h"

using namespace nvk;
using namespace nvk::config;

namespace {

constexpr ZrgCommand kReset{0x04, 0x09};
constexpr ZrgCommand kSource{0x01, 0x05};  ///< Without data it reads the setting.
constexpr ZrgCommand kGetMajorConfiguration{0x60, 0x15};
constexpr Millis kResetWait = 5000ms;

struct EncryptionSetting {
  const char* name;
  ZrgCommand set;
  ZrgCommand get;
};

constexpr EncryptionSetting kEncryptionType{
    "DUKPT Key Encryption Type", {0xC7, 0x32}, {0xC7, 0x33}};
constexpr EncryptionSetting kEncryptedData{
    "Data Encryption Enable Flag", {0xC7, 0x36}, {0xC7, 0x37}};
constexpr uint8_t kChipDataBit = 0x01;
constexpr uint8_t kSwipeDataBit = 0x02;

void reset() {
  announce("Reset the reader");
  sendZrg(kReset, {}, {.timeout = kResetWait});
}

void setSource(const Data& source) {
  announce("Set source");
  sendKernelCommand(kSource, source);

  const ZrgReply reply = sendKernelCommand(kSource);
  const Bytes current = slice(reply.data(), 0, source.size());
  if (reply.size() < kZrgHeaderSize) {
    print("Get source failed 2\n");
  } else if (current.size() < source.size()) {
    print("Get source failed 1\n");
  } else if (!sameBytes(current, source)) {
    print("Get source value doesn't match set: %s current: %s\n", toHex(source).c_str(),
          toHex(current).c_str());
  }
}

std::optional<uint8_t> readSetting(ZrgCommand command) {
  const ZrgReply reply = sendKernelCommand(command);
  return reply.data().empty() ? std::nullopt : std::optional{reply.data().front()};
}

void setMajorConfiguration(int number) {
  announce("Set terminal config " + std::to_string(number));
  emv_setTerminalMajorConfiguration(number);

  if (const std::optional<uint8_t> current = readSetting(kGetMajorConfiguration); !current) {
    print("Get source failed\n");
  } else if (*current != number) {
    print("Get config: set %d current: %d\n", number, *current);
  }
}

void setEncryption(const EncryptionSetting& setting, uint8_t value) {
  announce(std::string{"Set "} + setting.name);
  sendKernelCommand(setting.set, std::array{value});

  if (const std::optional<uint8_t> current = readSetting(setting.get); !current) {
    print("Get %s failed\n", setting.name);
  } else if (*current != value) {
    print("Get %s: set %02X current: %02X\n", setting.name, value, *current);
  }
}

/// Returns whether the reader took every item of every table.
bool configure(const Description& wanted) {
  const IdentityItems items = wanted.identityItems;
  const Identity identity = items.dfed22 || items.serialNumber ? readIdentity() : Identity{};
  if (wanted.resetsFirst) reset();
  setSource(wanted.source);

  bool taken = true;
  if (wanted.terminalData) {
    announce("Remove terminal data");
    emv_removeTerminalData();
    setMajorConfiguration(wanted.terminalData->majorConfiguration);
    taken &= writeTerminalData(withIdentity(wanted.terminalData->tlv, items, identity));
  }
  if (wanted.contactKeys) taken &= replaceContactKeys(*wanted.contactKeys);
  if (wanted.contactApplications) taken &= replaceContactApplications(*wanted.contactApplications);
  if (wanted.contactlessKeys) taken &= replaceContactlessKeys(*wanted.contactlessKeys);

  const auto& applications = wanted.contactlessApplications;
  if (applications) removeContactlessApplications();
  if (wanted.groups) taken &= replaceGroups(*wanted.groups, items, identity);
  if (applications) taken &= writeContactlessApplications(*applications);

  setEncryption(kEncryptionType, static_cast<uint8_t>(wanted.encryption));
  setEncryption(kEncryptedData, (wanted.encryptsSwipes ? kSwipeDataBit : 0) |
                                    (wanted.encryptsChipData ? kChipDataBit : 0));
  if (wanted.revocations) taken &= replaceRevocations(*wanted.revocations);
  return taken;
}

/// The file's text; empty, after saying why, when there is none.
std::string textOfFile(const char* path) {
  try {
    std::optional<std::string> text = readFile(path);
    if (!text) print("Could not open file %s\n", path);
    if (text && text->empty()) NVK_LOG("json_size %d\n", 0);
    return std::move(text).value_or("");
  } catch (const std::bad_alloc&) {
    print("Couldn't allocate memory for jsonData\n");
    return "";
  }
}

int configureBy(const char* path) {
  const std::string text = textOfFile(path);
  if (text.empty()) return kFailed;

  const std::variant<Description, Complaint> outcome = describe(text);
  if (const auto* complaint = std::get_if<Complaint>(&outcome)) {
    print("%s", complaint->text.c_str());
    return kFailed;
  }
  return configure(std::get<Description>(outcome)) ? kOk : kFailed;
}

}  // namespace

int config_setConfigByJsonFile(const char* path, int count) {
  const Gate gate = Gate{}.serves(kVaq2, kBadArgument).arguments(path != nullptr && count >= 1);
  if (gate.refused()) return gate.code();

  return guarded(kFailed, [path] { return configureBy(path); });
}

// Tessoly and Tindral readers are switched into their loader, which then takes the image record by
// record. Nothing is sent twice.

#include "link/exchange.h"
#include "link/flags.h"
#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/uxa_result.h"
#include "support/console.h"
#include "support/hex.h"
#include "support/settings.h"

namespace nvk::firmware {
namespace {

constexpr auto kEnterLoader = "78 46"_hex;
constexpr auto kQueryLoader = "78 46 01"_hex;
constexpr auto kStoreRecord = "42"_hex;

constexpr size_t kLoaderEntrySize = 13;
constexpr int kAlreadyInLoader = 0x5038;

std::optional<std::vector<uint8_t>> loaderEntry() {
  const std::optional<std::string> text = requiredSetting(Setting::kLoaderEntry);
  if (!text) return std::nullopt;
  if (auto entry = fromHex(*text); entry && entry->size() == kLoaderEntrySize) return entry;
  print("The setting %s is not %zu bytes in hexadecimal\n", settingName(Setting::kLoaderEntry),
        kLoaderEntrySize);
  return std::nullopt;
}

/// 0 when the reader runs its loader now, 25 when it restarts first.
int enterLoader() {
  const int readerType = device_getCurrentDeviceType();
  if (fwInitialized && fwDeviceType == readerType) return kOk;

  const std::optional<std::vector<uint8_t>> entry = loaderEntry();
  if (!entry) return kBadArgument.uxa;

  const UxaReply reply = exchangeUxa(Payload{kEnterLoader}.bytes(*entry));
  if (reply.isAck() && reply.data().empty()) {
    fwDeviceType = readerType;
    fwInitialized = true;
    return SDK_RESULT_LOADER_STARTED;
  }
  const int result = loaderResult(reply);
  return result == kAlreadyInLoader ? kOk : result;
}

int checkLoader(const TessolyImage& image) {
  const UxaReply reply = exchangeUxa(kQueryLoader);
  if (const int failure = loaderResult(reply)) return failure;
  return suitsLoader(image, reply.bytes) ? kOk : kInvalidResponse;
}

Payload storeCommand(const Record& record) {
  return Payload{kStoreRecord}.le32(record.address).bytes(record.content);
}

/// 22 for a record that no frame can carry, which would end the transfer half-way.
int checkRecordSizes(const RecordImage& records) {
  for (size_t index = 0; index < records.count(); ++index) {
    if (const int refusal = checkCommandSize(storeCommand(records[index]), kMostUxaData)) {
      return refusal;
    }
  }
  return kOk;
}

int sendRecords(const RecordImage& records) {
  for (size_t index = 0; index < records.count(); ++index) {
    const UxaReply reply = exchangeUxa(storeCommand(records[index]));
    if (const int failure = reply.acknowledgement()) return failure;
  }
  return kOk;
}

}  // namespace

int loadTessolyImage(Bytes image) {
  const std::optional<TessolyImage> parsed = parseTessolyImage(image);
  if (!parsed) return kBadArgument.uxa;
  if (const int refusal = checkRecordSizes(parsed->records)) return refusal;

  // A failure leaves the reader in its loader, and the flags say so to the next call.
  if (const int outcome = enterLoader()) return outcome;
  if (const int failure = checkLoader(*parsed)) return failure;
  if (const int failure = sendRecords(parsed->records)) return failure;

  fwInitialized = false;
  fwDeviceType = NVK_DEVICE_NONE;
  return kOk;
}

}  // namespace nvk::firmware

// The main firmware of a VAQ2 reader. A first call restarts the reader into its loader; a second
// sends the records.

#include "NorvikSDK.h"
#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/transfer.h"
#include "support/text.h"

namespace nvk::firmware {
namespace {

constexpr int kVersionAttempts = 10;
constexpr size_t kVersionSize = 128;
constexpr RetriesFailed kNoVersion{"Q"};

constexpr Millis kRestartTime = 18s;
constexpr Millis kPauseAfterHead = 60ms;
constexpr Millis kPauseBeforeTail = 2s;

constexpr Step recordStep(RetriesFailed onFailedExchange, RetriesFailed onShortReply,
                          std::optional<Millis> timeout = {}) {
  return {.command = kStoreRecord,
          .pause = 100ms,
          .timeout = timeout,
          .onFailedExchange = onFailedExchange,
          .onShortReply = onShortReply};
}

constexpr Step kRestart = controlStep(kEnterLoader, {"S"}, {"R"});
constexpr Step kHeadRecord = recordStep({.step = "U", .resultLabel = "rt:"}, {"T"});
constexpr Step kImageRecord = recordStep({"W"}, {"V"});
constexpr Step kTailRecord = recordStep({"Y"}, {"X"}, 7s);

/// Nothing when the reader does not tell its version.
std::optional<bool> runsLoader() {
  int result = kFailed;
  for (int attempt = 0; attempt < kVersionAttempts; ++attempt) {
    std::array<char, kVersionSize> version{};
    result = device_getFirmwareVersion(version.data());
    if (result == kOk) return contains(fieldText(version), "Bootloader");
  }
  kNoVersion.print(result);
  return std::nullopt;
}

int restartIntoLoader(const Transfer& transfer) {
  const std::optional<bool> inLoader = runsLoader();
  if (!inLoader) return kFailed;
  if (!*inLoader) {
    const PollerHandOff handOff;
    if (const int failure = transfer.send(kRestart)) return failure;
    sleepFor(kRestartTime);
  }
  fwInitialized = true;
  return ZRG_STATUS_LOADER_STARTED;
}

int sendRecord(const Transfer& transfer, const RecordImage& records, size_t index) {
  const Record record = records[index];
  const Payload data = Payload{}.le32(record.address).bytes(record.content);

  if (index < RecordImage::kHeadCount) {
    const int result = transfer.send(kHeadRecord, data);
    if (result == kOk) sleepFor(kPauseAfterHead);
    return result;
  }
  if (index + 1 < records.count()) return transfer.send(kImageRecord, data);
  sleepFor(kPauseBeforeTail);
  return transfer.send(kTailRecord, data);
}

}  // namespace

int loadMainImage(Bytes image) {
  const std::optional<RecordImage> records = parseMainImage(image);
  if (!records) return refuseImage();

  const Transfer transfer;
  if (!fwInitialized) return restartIntoLoader(transfer);

  const UpdateScope updating;
  for (size_t index = 0; index < records->count(); ++index) {
    const int result = sendRecord(transfer, *records, index);
    if (report({index + 1, records->count()}, result) != kOk) return result;
  }
  return kOk;
}

}  // namespace nvk::firmware

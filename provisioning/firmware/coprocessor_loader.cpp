// The RT1050 co-processor of a VAQ2 reader, whose image the main processor takes and passes on.

#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/transfer.h"

namespace nvk::firmware {
namespace {

constexpr int kThirdGeneration = 3;

constexpr ZrgCommand kGetVersion{0x29, 0x80};
constexpr ZrgCommand kOlderStart{0xC7, 0x45};
constexpr ZrgCommand kNewerStart{0xC7, 0x48};
constexpr ZrgCommand kStoreBlock{0xC7, 0x46};
constexpr ZrgCommand kEndTransfer{0xC7, 0x47};

// The co-processor's firmware has two lines of versions, and each changed its start command.
constexpr std::string_view kLastOlderOfFirstLine = "v1.00.001.0098";
constexpr std::string_view kSecondLine = "v1.00.040.0000";
constexpr std::string_view kLastOlderOfSecondLine = "v1.00.500.0020";
constexpr size_t kVersionReplySize = 100;

constexpr Millis kPauseAfterStart = 1500ms;
constexpr Millis kPauseBeforeEnd = 2s;
constexpr Millis kLastFrameWait = 6s;

constexpr Step remainderStep(ZrgCommand command, std::optional<Millis> timeout = {}) {
  return {.command = command,
          .pause = 500ms,
          .timeout = timeout,
          .acceptsMoreFrames = true,
          .onFailedExchange = {"D"},
          .onShortReply = {"C"}};
}

constexpr Step kFullBlock{
    .command = kStoreBlock, .pause = 500ms, .onFailedExchange = {"B"}, .onShortReply = {"A"}};
constexpr Step kEndWithRemainder = remainderStep(kEndTransfer, 7s);
constexpr Step kLastBlock = remainderStep(kStoreBlock);
constexpr Step kBareEnd{
    .command = kEndTransfer, .rule = kNoRetry, .timeout = 10s, .acceptsMoreFrames = true};

/// Empty when the reader does not tell it.
std::string readVersion() {
  std::array<uint8_t, kVersionReplySize> reply{};
  int length = lengthOf(reply);
  const int result = device_SendDataCommandVAQ(kGetVersion.command, kGetVersion.sub, nullptr, 0,
                                               reply.data(), &length);
  const std::string_view text = asText(bytes(reply.data(), result == kOk ? length : 0));
  return std::string{text.substr(std::min(text.find('v'), text.size()), kSecondLine.size())};
}

bool takesNewerStart(std::string_view version) {
  return version > (version < kSecondLine ? kLastOlderOfFirstLine : kLastOlderOfSecondLine);
}

class CoprocessorUpdate {
 public:
  CoprocessorUpdate(Blocks blocks, CoprocessorContent content, bool isThirdGeneration)
      : blocks_(blocks),
        content_(static_cast<uint8_t>(content)),
        isThirdGeneration_(isThirdGeneration) {}

  int run() const {
    if (!start()) return failWith("Could Not Get RT1050 Firmware Version");
    sleepFor(kPauseAfterStart);

    const size_t total = blocks_.fullCount() + 1;
    for (size_t index = 0; index < blocks_.fullCount(); ++index) {
      const int result = sendBlock(kFullBlock, index);
      if (report({index + 1, total}, result) != kOk) return result;
    }
    const int result = isThirdGeneration_ ? endAfterRemainder() : endWithRemainder();
    // The reader sends one more frame, which must not pass for the reply to a later command.
    if (report({total, total}, result) == kOk) readPushedFrame(kLastFrameWait);
    return result;
  }

 private:
  /// False when the version is unknown. Whether the reader took the command shows at the blocks.
  bool start() const {
    const PollerHandOff handOff;
    const std::string version = readVersion();
    if (version.empty()) return false;
    transfer_.exchange(isThirdGeneration_ || takesNewerStart(version) ? kNewerStart : kOlderStart,
                       Payload{}.u8(content_).le32(blocks_.all.size()));
    return true;
  }

  int sendBlock(const Step& step, size_t index) const {
    return transfer_.send(step, Payload{}.u8(content_).u8(0).le16(index).bytes(blocks_[index]));
  }

  int endWithRemainder() const {
    // This form of the command says "firmware" whatever the content.
    constexpr auto kContent = static_cast<uint8_t>(CoprocessorContent::kFirmware);
    sleepFor(kPauseBeforeEnd);
    return transfer_.send(kEndWithRemainder, Payload{}.u8(kContent).bytes(blocks_.remainder()));
  }

  int endAfterRemainder() const {
    if (const int failure = sendBlock(kLastBlock, blocks_.fullCount())) return failure;
    sleepFor(kPauseBeforeEnd);
    return transfer_.send(kBareEnd, std::array{content_}) == kOk ? kOk : kFailed;
  }

  Transfer transfer_;
  Blocks blocks_;
  uint8_t content_;
  bool isThirdGeneration_;
};

}  // namespace

int loadCoprocessorImage(Bytes image, CoprocessorContent content) {
  const bool isThirdGeneration = s_device_gen == kThirdGeneration;
  const std::optional<Blocks> blocks = parseCoprocessorImage(image, isThirdGeneration);
  if (!blocks) return refuseImage();

  const UpdateScope updating;
  return CoprocessorUpdate{*blocks, content, isThirdGeneration}.run();
}

}  // namespace nvk::firmware

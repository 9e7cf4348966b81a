// The motor controller of a VAQ2 reader, which is programmed page by page through the reader.

#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/motor_image.h"
#include "provisioning/firmware/transfer.h"
#include "support/console.h"
#include "support/hex.h"

namespace nvk::firmware {
namespace {

constexpr ZrgCommand kGetVersion{0x29, 0x00};
constexpr ZrgCommand kPassThrough{0x2C, 0x01};
constexpr ZrgCommand kForward{0x2C, 0x70};
constexpr ZrgCommand kSwitchChannel{0x2C, 0x71};

constexpr auto kOn = "01"_hex;
constexpr auto kOff = "00"_hex;
constexpr auto kChannel0On = "01 30"_hex;
constexpr auto kChannel0Off = "00 30"_hex;
constexpr auto kChannel1On = "01 31"_hex;
constexpr auto kChannel1Off = "00 31"_hex;

// What is forwarded to the controller.
constexpr auto kPageStart = "31 01 00 08 05"_hex;
constexpr auto kChunk = "31 01 01 02 06"_hex;
constexpr auto kPageEnd = "31 01 00 03 0B"_hex;
constexpr auto kLargeImageEnd = "31 01 00 02 08 0B"_hex;
constexpr auto kClosing = "30 02 04 F6 03 3C 6C"_hex;

constexpr RetryRule kMotorRule{4, kDataRule.leastReply};
constexpr Millis kReplyTimeout = 5s;
constexpr Millis kSettlingTime = 5s;

struct Command {
  Command(ZrgCommand zrgCommand, Bytes bytes = {})
      : command(zrgCommand), data(bytes.begin(), bytes.end()) {}

  bool is(ZrgCommand other, Bytes otherData) const {
    return command == other && sameBytes(data, otherData);
  }

  bool isClosing() const { return is(kForward, kClosing); }
  bool needsSettling() const {
    return is(kSwitchChannel, kChannel1On) || is(kSwitchChannel, kChannel0Off) || isClosing();
  }

  ZrgCommand command;
  std::vector<uint8_t> data;
};

void addPage(std::vector<Command>& commands, size_t address, Bytes page) {
  const size_t number = address / MotorImage::kPageSize;
  commands.emplace_back(kForward,
                        Payload{kPageStart}.u8(number).u8(0).be16(address).be16(page.size()).u8(0));
  const Blocks chunks{page, MotorImage::kChunkSize};
  for (size_t index = 0; index < chunks.count(); ++index) {
    commands.emplace_back(kForward, Payload{kChunk}.bytes(chunks[index]).u8(0));
  }
  commands.emplace_back(kForward, Payload{kPageEnd}.u8(number).u8(0));
}

std::vector<Command> commandsFor(const MotorImage& image) {
  std::vector<Command> commands{{kGetVersion},
                                {kPassThrough, kOn},
                                {kSwitchChannel, kChannel0On},
                                {kSwitchChannel, kChannel0Off},
                                {kSwitchChannel, kChannel1On},
                                {kSwitchChannel, kChannel1Off}};
  const Blocks pages{image.memory, MotorImage::kPageSize};
  for (size_t index = 0; index < pages.count(); ++index) {
    addPage(commands, image.start + index * MotorImage::kPageSize, pages[index]);
  }
  if (image.start == MotorImage::kLargeStart) commands.emplace_back(kForward, kLargeImageEnd);
  commands.insert(commands.end(), {{kSwitchChannel, kChannel1On},
                                   {kSwitchChannel, kChannel0Off},
                                   {kForward, kClosing},
                                   {kPassThrough, kOff}});
  return commands;
}

Step retried(ZrgCommand command) {
  return {.command = command,
          .rule = kMotorRule,
          .pause = 500ms,
          .timeout = kReplyTimeout,
          .onFailedExchange = {"H"},
          .onShortReply = {"G"}};
}

Step triedOnce(ZrgCommand command) {
  return {.command = command, .rule = kNoRetry, .timeout = kReplyTimeout};
}

int sendCommands(const std::vector<Command>& commands) {
  const Transfer transfer;
  bool hasSteppedBack = false;
  for (size_t index = 0; index < commands.size();) {
    const Command& next = commands[index];
    // When the closing command first fails, the channel is switched once more before it.
    const bool mayStepBack = next.isClosing() && !hasSteppedBack;
    const int result =
        transfer.send(mayStepBack ? triedOnce(next.command) : retried(next.command), next.data);

    if (result != kOk && mayStepBack) {
      sleepFor(kSettlingTime);
      hasSteppedBack = true;
      --index;
      continue;
    }
    if (result == kOk && next.needsSettling()) sleepFor(kSettlingTime);
    if (report({++index, commands.size()}, result) != kOk) return result;
  }
  return kOk;
}

int refuse(const MotorFault& fault) {
  using Kind = MotorFault::Kind;
  switch (fault.kind) {
    case Kind::kFormat: return refuseImage();
    case Kind::kOverflow: return failWith(" NOT ENOUGH BUFFER SPACE 1 ");
    case Kind::kByteCount:
      print("ERROR: Length of %.*s is not equal to %d\n", lengthOf(fault.dataText),
            fault.dataText.data(), lengthOf(fault.dataText) / 2);
      break;
    case Kind::kPages: print("Load File Error: Wrong data or parse file error!\n"); break;
  }
  return kFailed;
}

}  // namespace

int loadMotorImage(Bytes image) {
  const std::variant<MotorImage, MotorFault> parsed = parseMotorImage(asText(image));
  if (const auto* const fault = std::get_if<MotorFault>(&parsed)) return refuse(*fault);

  const UpdateScope updating;
  return sendCommands(commandsFor(std::get<MotorImage>(parsed)));
}

}  // namespace nvk::firmware

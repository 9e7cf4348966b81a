// The Halvard Pro takes its image in numbered blocks while it runs. Nothing is sent twice.

#include "link/exchange.h"
#include "link/poslog.h"
#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/uxa_result.h"
#include "support/console.h"
#include "support/hex.h"

namespace nvk::firmware {
namespace {

constexpr auto kStart = "46 80"_hex;
constexpr auto kBlock = "46 81"_hex;
constexpr auto kFinish = "46 82"_hex;

constexpr size_t kShortestImage = 4000;
constexpr size_t kMostStartData = 511;

Payload command(HalvardClass commandClass, Bytes function, Bytes body = {}) {
  return Payload{}
      .u8(static_cast<uint8_t>(commandClass))
      .bytes(function)
      .le16(body.size())
      .bytes(body);
}

Payload startCommand(HalvardClass commandClass, const HalvardStart& start, size_t imageSize) {
  Payload fields;
  fields.le16(start.fileName.size()).text(start.fileName);
  fields.le16(sizeof(uint8_t)).u8(start.option);
  fields.le16(start.data.size()).bytes(start.data);
  fields.le16(sizeof(uint32_t)).le32(imageSize);
  return command(commandClass, kStart, fields);
}

Payload blockCommand(HalvardClass commandClass, size_t number, Bytes block) {
  return command(commandClass, kBlock, Payload{}.u8(number).u8(0).le16(block.size()).bytes(block));
}

int sendBlocks(const HalvardImage& image, HalvardClass commandClass) {
  const Payload head = blockCommand(commandClass, 0, image.head);
  NVK_LOG("Command: %s\n", toHex(head).c_str());
  if (const int failure = loaderResult(exchangeUxa(head))) return failure;

  for (size_t number = 1; number <= image.body.count(); ++number) {
    const Payload block = blockCommand(commandClass, number, image.body[number - 1]);
    NVK_LOG("Command %zu:\n", number);
    NVK_LOG("%s\n", toHex(block).c_str());
    const UxaReply reply = exchangeFirmware(block);
    if (!reply.ok() && number > image.body.fullCount()) NVK_LOG("Command %zu failed\n", number);
    if (const int failure = loaderResult(reply)) return failure;
  }
  return loaderResult(exchangeFirmware(command(commandClass, kFinish)));
}

}  // namespace

int loadHalvardImage(Bytes image, const HalvardStart& start) {
  const std::optional<HalvardClass> commandClass = halvardClass(start.fileName);
  const std::optional<HalvardImage> parsed = parseHalvardImage(image);
  if (!commandClass || !parsed || image.size() < kShortestImage ||
      !inRange(start.option, 0, UINT8_MAX) || start.data.size() > kMostStartData) {
    return kBadArgument.uxa;
  }

  const UxaReply reply = exchangeUxa(startCommand(*commandClass, start, image.size()));
  const int failure = loaderResult(reply);
  if (reply.isNak() && !reply.data().empty()) print("Response1: %s\n", toHex(reply.bytes).c_str());
  return failure != kOk ? failure : sendBlocks(*parsed, *commandClass);
}

int loadHalvardBlocks(Bytes image, HalvardClass commandClass) {
  const std::optional<HalvardImage> parsed = parseHalvardImage(image);
  return parsed ? sendBlocks(*parsed, commandClass) : kBadArgument.uxa;
}

}  // namespace nvk::firmware

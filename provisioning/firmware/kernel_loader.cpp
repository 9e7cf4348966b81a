// The payment kernels and device trees of a VAQ2 reader, which its running firmware takes.

#include "provisioning/firmware/images.h"
#include "provisioning/firmware/loaders.h"
#include "provisioning/firmware/transfer.h"

namespace nvk::firmware {
namespace {

constexpr RetriesFailed failed(const char* step) { return {step, "L2 Firmware Update"}; }

constexpr ZrgCommand kStoreBlock{0xC7, 0x14};

constexpr Step kAnnounce = controlStep({0xC7, 0x11}, failed("J"), failed("I"));
constexpr Step kFullBlock{.command = kStoreBlock,
                          .pause = 500ms,
                          .onFailedExchange = failed("L"),
                          .onShortReply = failed("K")};
constexpr Step kLastBlock{.command = kStoreBlock,
                          .pause = 500ms,
                          .acceptsMoreFrames = true,
                          .onFailedExchange = failed("N"),
                          .onShortReply = failed("M")};
constexpr Step kFinish = controlStep(kFinishKernel, failed("P"), failed("O"));

Payload announcement(uint8_t id, size_t length) {
  constexpr size_t kReserved = 8;
  return Payload{}.u8(id).le16(length).u8(length >> 16).zeros(kReserved);
}

}  // namespace

int loadKernelFile(Bytes image, KernelTarget target) {
  const std::optional<Blocks> blocks = parseKernelFile(image, target);
  if (!blocks) return refuseImage();

  const UpdateScope updating;

  const Transfer transfer;
  const auto sendBlock = [&](const Step& step, Bytes block) {
    return transfer.send(step, Payload{}.le32(target.id).bytes(block));
  };
  if (const int failure = transfer.send(kAnnounce, announcement(target.id, blocks->all.size()))) {
    return failure;
  }

  const size_t total = blocks->fullCount() + 1;
  for (size_t index = 0; index < blocks->fullCount(); ++index) {
    const int result = sendBlock(kFullBlock, (*blocks)[index]);
    if (report({index + 1, total}, result) != kOk) return result;
  }
  if (const int failure = sendBlock(kLastBlock, blocks->remainder())) {
    return report({total, total}, failure);
  }
  if (const int failure = transfer.send(kFinish, std::array{target.id})) return failure;
  return report({total, total});
}

}  // namespace nvk::firmware

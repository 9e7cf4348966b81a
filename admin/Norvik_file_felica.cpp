// FeliCa cards on VAQ2 readers.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/felica.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kPoll{0x2C, 0x40};
constexpr ZrgCommand kCardCommand{0x2C, 0x41};
constexpr ZrgCommand kAuthenticate{0x2C, 0x42};
constexpr ZrgCommand kCardCommandWithMac{0x2C, 0x43};
constexpr ZrgCommand kRawCardCommand{0x2C, 0x44};

// The command codes of JIS X 6319-4.
constexpr uint8_t kRequestService = 0x02;
constexpr uint8_t kRead = 0x06;
constexpr uint8_t kWrite = 0x08;

constexpr int kPollSize = 2;
constexpr uint8_t kPollLead = 0xFF;
constexpr Millis kPollMargin = 1s;

constexpr int kAuthenticationSize = 16;
constexpr int kMostBlocksRead = 4;
constexpr int kMostBlocksReadWithMac = 3;
constexpr int kMostBlocksWritten = UINT8_MAX;

/// Services or nodes, two bytes each, whose count travels in one byte.
struct CodeList {
  static constexpr size_t kCodeSize = 2;

  size_t count() const { return codes.size() / kCodeSize; }
  bool valid() const { return !codes.empty() && count() <= UINT8_MAX; }
  bool validAndWhole() const { return valid() && codes.size() % kCodeSize == 0; }

  Bytes codes;
};

struct BlockList {
  static constexpr int kShortElement = 2;
  static constexpr int kLongElement = 3;

  bool holdsUpTo(int most) const {
    return inRange(count, 1, most) &&
           inRange(lengthOf(elements), kShortElement * count, kLongElement * count);
  }

  int count;
  Bytes elements;
};

Payload blockCommand(uint8_t code, CodeList services, BlockList blocks) {
  Payload command;
  command.u8(code).u8(services.count()).bytes(services.codes);
  command.u8(blocks.count).bytes(blocks.elements);
  return command;
}

Gate felicaGate(bool goodArguments) { return zrgCommandGate(kVaq2).arguments(goodArguments); }

}  // namespace

int felica_poll(const uint8_t* poll, int pollLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Bytes request = bytes(poll, pollLen);
  const Gate gate =
      felicaGate(request.size() == kPollSize && request.front() == kPollLead && result.valid());
  if (gate.refused()) return gate.code();

  const Millis timeout = Seconds{request.back()} + kPollMargin;
  return sendZrg(kPoll, request, {.timeout = timeout}).copyDataTo(result);
}

int felica_read(const uint8_t* services, int servicesLen, int blockCount, const uint8_t* blocks,
                int blocksLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const CodeList serviceList{bytes(services, servicesLen)};
  const BlockList blockList{blockCount, bytes(blocks, blocksLen)};
  const Gate gate = felicaGate(serviceList.validAndWhole() &&
                               blockList.holdsUpTo(kMostBlocksRead) && result.valid());
  if (gate.refused()) return gate.code();

  return sendZrg(kCardCommand, blockCommand(kRead, serviceList, blockList)).copyDataTo(result);
}

int felica_write(const uint8_t* services, int servicesLen, int blockCount, const uint8_t* blocks,
                 int blocksLen, const uint8_t* data, int dataLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const CodeList serviceList{bytes(services, servicesLen)};
  const BlockList blockList{blockCount, bytes(blocks, blocksLen)};
  const Bytes content = bytes(data, dataLen);
  const Gate gate =
      felicaGate(serviceList.validAndWhole() && blockList.holdsUpTo(kMostBlocksWritten) &&
                 lengthOf(content) == blockCount * NVK_FELICA_BLOCK_SIZE && result.valid());
  if (gate.refused()) return gate.code();

  return sendZrg(kCardCommand, blockCommand(kWrite, serviceList, blockList).bytes(content))
      .copyDataTo(result);
}

int felica_requestService(const uint8_t* nodes, int nodesLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const CodeList list{bytes(nodes, nodesLen)};
  const Gate gate = felicaGate(list.valid() && result.valid());
  if (gate.refused()) return gate.code();

  return sendZrg(kCardCommand, Payload{}.u8(kRequestService).u8(list.count()).bytes(list.codes))
      .copyDataTo(result);
}

int felica_authentication(const uint8_t* data, int dataLen) {
  const Bytes content = bytes(data, dataLen);
  return sendThrough(felicaGate(content.size() == kAuthenticationSize), kAuthenticate, content);
}

int felica_readWithMac(int blockCount, const uint8_t* blocks, int blocksLen, uint8_t* out,
                       int* outLen) {
  const OutBuffer result{out, outLen};
  const BlockList list{blockCount, bytes(blocks, blocksLen)};
  const Gate gate = felicaGate(list.holdsUpTo(kMostBlocksReadWithMac) && result.valid());
  if (gate.refused()) return gate.code();

  return sendZrg(kCardCommandWithMac, Payload{}.u8(kRead).u8(list.count).bytes(list.elements))
      .copyDataTo(result);
}

int felica_writeWithMac(uint8_t block, const uint8_t* data, int dataLen) {
  const Bytes content = bytes(data, dataLen);
  const Gate gate = felicaGate(content.size() == NVK_FELICA_BLOCK_SIZE);
  if (gate.refused()) return gate.code();

  return sendZrg(kCardCommandWithMac, Payload{}.u8(kWrite).u8(block).bytes(content)).code;
}

int felica_SendCommand(const uint8_t* command, int commandLen, uint8_t* out, int* outLen) {
  const OutBuffer result{out, outLen};
  const Gate gate = felicaGate(isRange(command, commandLen, 1, UINT8_MAX) && result.valid());
  if (gate.refused()) return gate.code();

  return sendZrg(kRawCardCommand, Payload{}.u8(commandLen).bytes(bytes(command, commandLen)))
      .copyDataTo(result);
}

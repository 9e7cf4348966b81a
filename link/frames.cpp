#include "link/frames.h"

#include <functional>
#include <numeric>

#include "link/codes.h"

namespace nvk {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kProtocol1Magic = "Quorvane\0C"sv;
constexpr std::string_view kProtocol2Magic = "Quorvane2\0"sv;
constexpr std::string_view kProtocol3Magic = "QuordexV3\0"sv;

constexpr uint16_t kCrcPolynomial = 0x1021;
constexpr uint16_t kCrcInitialValue = 0xFFFF;
constexpr uint16_t kCrcTopBit = 0x8000;
constexpr uint8_t kLrcOfNothing = 0xFF;

constexpr auto CrcTable = [] {
  std::array<uint16_t, 256> table{};
  for (size_t byte = 0; byte < table.size(); ++byte) {
    auto crc = static_cast<uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      crc = static_cast<uint16_t>(crc << 1 ^ ((crc & kCrcTopBit) != 0 ? kCrcPolynomial : 0));
    }
    table[byte] = crc;
  }
  return table;
}();

constexpr uint16_t crcAfter(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>(CrcTable[highByte(crc) ^ byte] ^ crc << 8);
}

/// Row n is CrcTable for a byte that n zero bytes follow. A firmware image takes eight at a step.
constexpr auto kCrcTables = [] {
  std::array<std::array<uint16_t, 256>, 8> tables{CrcTable};
  for (size_t row = 1; row < tables.size(); ++row) {
    std::ranges::transform(tables[row - 1], tables[row].begin(),
                           [](uint16_t crc) { return crcAfter(crc, 0); });
  }
  return tables;
}();

uint16_t crcAfterEight(uint16_t crc, Bytes data) {
  return kCrcTables[7][data[0] ^ highByte(crc)] ^ kCrcTables[6][data[1] ^ lowByte(crc)] ^
         kCrcTables[5][data[2]] ^ kCrcTables[4][data[3]] ^ kCrcTables[3][data[4]] ^
         kCrcTables[2][data[5]] ^ kCrcTables[1][data[6]] ^ kCrcTables[0][data[7]];
}

uint8_t xorOf(Bytes data) {
  return lowByte(std::accumulate(data.begin(), data.end(), 0U, std::bit_xor{}));
}

uint8_t sumOf(Bytes data) { return lowByte(std::accumulate(data.begin(), data.end(), 0U)); }

Payload framedWith(std::string_view magic, ZrgCommand command, Bytes data) {
  Payload frame;
  frame.text(magic).u8(command.command).u8(command.sub).be16(data.size()).bytes(data);
  frame.le16(crc16(frame));  // The reader sends its own high byte first.
  return frame;
}

}  // namespace

bool isAcceptedEjkReply(Bytes data) {
  return startsWith(data, std::array{kAck, kStx}) && data.back() == kEtx;
}

uint16_t crc16(Bytes data) {
  uint16_t crc = kCrcInitialValue;
  for (; data.size() >= kCrcTables.size(); data = data.subspan(kCrcTables.size())) {
    crc = crcAfterEight(crc, data);
  }
  return std::accumulate(data.begin(), data.end(), crc, crcAfter);
}

uint8_t lrc(Bytes data) {
  if (data.empty()) return kLrcOfNothing;
  return xorOf(isAcceptedEjkReply(data) ? data.subspan(1) : data);
}

Payload zrgFrame(ZrgCommand command, Bytes data) {
  return framedWith(kProtocol2Magic, command, data);
}

Payload zrgProtocol1Frame(ZrgCommand command, uint8_t first, uint8_t second) {
  Payload frame;
  frame.text(kProtocol1Magic).u8(command.command).u8(command.sub).u8(first).u8(second);
  frame.le16(crc16(frame));
  return frame;
}

Payload zrgProtocol3Frame(ZrgCommand command, Bytes data) {
  return framedWith(kProtocol3Magic, command, data);
}

Payload uxaFrame(Bytes data) {
  Payload frame;
  frame.u8(kStx).le16(data.size()).bytes(data).u8(xorOf(data)).u8(sumOf(data)).u8(kEtx);
  return frame;
}

Payload ejkFrame(Bytes data) {
  Payload frame;
  frame.u8(kStx).bytes(data).u8(kEtx);
  frame.u8(lrc(frame));
  return frame;
}

int checkCommandSize(Bytes data, size_t most) {
  if (data.empty()) return kBadArgument.uxa;
  return data.size() > most ? kBufferTooSmall.uxa : kOk;
}

std::optional<Bytes> uxaData(Bytes frame) {
  constexpr size_t kCheckValues = 2;
  Cursor cursor{frame};
  const uint8_t start = cursor.u8();
  const Bytes data = cursor.take(cursor.le16());
  const uint8_t end = cursor.skip(kCheckValues).u8();
  if (frame.size() <= kUxaOverhead || start != kStx || end != kEtx) return std::nullopt;
  return data;
}

bool ZrgFrame::hasMagic() const { return asText(frame_).starts_with(kProtocol2Magic); }

bool ZrgFrame::hasProtocol3Magic() const { return asText(frame_).starts_with(kProtocol3Magic); }

Bytes withoutReportMarkers(MutableBytes reports) {
  constexpr size_t kReportSize = 64;
  size_t size = 0;
  for (size_t at = 0; at < reports.size(); ++at) {
    if (at % kReportSize != 0) reports[size++] = reports[at];
  }
  return reports.first(size);
}

uint8_t commandOfFrame(Bytes frame) {
  const ZrgFrame zrg{frame};
  return zrg.hasMagic() || zrg.hasProtocol3Magic() ? zrg.command() : 0;
}

Bytes frameHead(Bytes frame) {
  if (ZrgFrame{frame}.hasMagic()) return slice(frame, 0, kZrgHeaderSize);
  const uint8_t first = byteAt(frame, kUxaHeaderSize);
  return slice(frame, 0, kUxaHeaderSize + (first == kAck || first == kNak ? 1 : 0));
}

}  // namespace nvk

#include "simulator/wire.h"

#include <algorithm>
#include <stdexcept>

namespace nvk::sim {
namespace {

using namespace std::string_view_literals;
using View = std::span<const uint8_t>;

constexpr std::string_view kMagic1 = "Quorvane\0C"sv;
constexpr std::string_view kMagic2 = "Quorvane2\0"sv;
constexpr std::string_view kMagic3 = "QuordexV3\0"sv;
constexpr size_t kZrgHeader = 14;

constexpr uint8_t kStx = 0x02;
constexpr uint8_t kEtx = 0x03;
constexpr size_t kReportSize = 64;

/// CRC-16/CCITT-FALSE, bit by bit.
uint16_t crc(View data) {
  unsigned remainder = 0xFFFF;
  for (const uint8_t byte : data) {
    for (int bit = 7; bit >= 0; --bit) {
      const bool feedback = ((remainder >> 15 ^ byte >> bit) & 1) != 0;
      remainder = remainder << 1 ^ (feedback ? 0x1021 : 0);
    }
  }
  return static_cast<uint16_t>(remainder);
}

uint8_t parity(View data) {
  uint8_t result = 0;
  for (const uint8_t byte : data) result ^= byte;
  return result;
}

uint8_t sum(View data) {
  uint8_t result = 0;
  for (const uint8_t byte : data) result += byte;
  return result;
}

Buffer copy(View data) { return {data.begin(), data.end()}; }

bool begins(View data, std::string_view magic) {
  return data.size() >= magic.size() && std::equal(magic.begin(), magic.end(), data.begin());
}

std::optional<Request> parseZrg(View arrived, Framing framing) {
  if (arrived.size() < kZrgHeader) return std::nullopt;
  const bool isFixed = framing == Framing::kZrgProtocol1;
  const size_t end = kZrgHeader + (isFixed ? 0 : arrived[12] * 256 + arrived[13]);
  if (arrived.size() < end + 2) return std::nullopt;

  const View body = arrived.first(end);
  return Request{framing,
                 copy(arrived.first(end + 2)),
                 arrived[10],
                 arrived[11],
                 copy(body.subspan(isFixed ? 12 : kZrgHeader)),
                 crc(body) == arrived[end] + arrived[end + 1] * 256};
}

std::optional<Request> parseUxa(View arrived) {
  const size_t length = arrived.size() > 2 ? arrived[1] + arrived[2] * 256 : 0;
  if (arrived.size() < length + 6 || arrived[length + 5] != kEtx) return std::nullopt;

  const View data = arrived.subspan(3, length);
  return Request{
      .framing = Framing::kUxa,
      .frame = copy(arrived.first(length + 6)),
      .data = copy(data),
      .checkValuesHold = arrived[length + 3] == parity(data) && arrived[length + 4] == sum(data)};
}

/// An EJK frame has no length: it ends at the 03 whose LRC only padding follows.
std::optional<Request> parseEjk(View arrived) {
  for (size_t end = 2; end + 1 < arrived.size(); ++end) {
    if (arrived[end] == kEtx && arrived[end + 1] == parity(arrived.first(end + 1)) &&
        std::ranges::all_of(arrived.subspan(end + 2), [](uint8_t byte) { return byte == 0; })) {
      return Request{.framing = Framing::kEjk,
                     .frame = copy(arrived.first(end + 2)),
                     .data = copy(arrived.subspan(1, end - 1))};
    }
  }
  return std::nullopt;
}

uint8_t marker(bool zrgMarkers, size_t count, bool first, bool last) {
  if (!zrgMarkers) return static_cast<uint8_t>(last ? count : count | 0x80);
  if (last) return first ? 1 : 4;
  return first ? 2 : 3;
}

}  // namespace

Buffer unhex(std::string_view hexText) {
  Buffer data;
  bool half = false;
  for (const char character : hexText) {
    if (character == ' ') continue;
    const size_t value = "0123456789ABCDEF0123456789abcdef"sv.find(character);
    if (value == std::string_view::npos) throw std::invalid_argument{std::string{hexText}};
    if (!half) data.push_back(0);
    data.back() = static_cast<uint8_t>(size_t{data.back()} * 16 + value % 16);
    half = !half;
  }
  if (half) throw std::invalid_argument{"half a byte in " + std::string{hexText}};
  return data;
}

std::string hex(View data) {
  std::string text;
  for (const uint8_t byte : data) {
    text += "0123456789ABCDEF"[byte / 16];
    text += "0123456789ABCDEF"[byte % 16];
  }
  return text;
}

std::string hex(const void* data, int length) {
  return hex(View{static_cast<const uint8_t*>(data), static_cast<size_t>(length)});
}

std::string le(uint64_t number, int width) {
  Buffer data;
  for (; width > 0; --width, number >>= 8) data.push_back(static_cast<uint8_t>(number));
  return hex(data);
}

std::string be(uint64_t number, int width) {
  Buffer data = unhex(le(number, width));
  std::ranges::reverse(data);
  return hex(data);
}

std::string ascii(std::string_view text) { return hex(text.data(), static_cast<int>(text.size())); }

std::string repeat(std::string_view text, size_t count) {
  std::string all;
  while (count-- > 0) all += text;
  return all;
}

namespace {

std::string framedWith(std::string_view magic, uint8_t command, uint8_t status,
                       std::string_view data) {
  const Buffer bytes = unhex(data);
  const std::string body =
      ascii(magic) + be(command, 1) + be(status, 1) + be(bytes.size()) + hex(bytes);
  return body + be(crc(unhex(body)));
}

}  // namespace

std::string zrgFrame(uint8_t command, uint8_t status, std::string_view data) {
  return framedWith(kMagic2, command, status, data);
}

std::string zrgProtocol3Frame(uint8_t command, uint8_t status, std::string_view data) {
  return framedWith(kMagic3, command, status, data);
}

std::string uxaFrame(std::string_view data) {
  const Buffer bytes = unhex(data);
  return "02" + le(bytes.size()) + hex(bytes) + be(parity(bytes), 1) + be(sum(bytes), 1) + "03";
}

std::string Request::text() const {
  std::string zrg = be(command, 1) + '-' + be(sub, 1) + (data.empty() ? "" : ' ' + hex(data));
  switch (framing) {
    case Framing::kZrg: return zrg;
    case Framing::kZrgProtocol1: return "P1 " + zrg;
    case Framing::kZrgProtocol3: return "P3 " + zrg;
    case Framing::kUxa: return hex(data);
    case Framing::kEjk: return "EJK " + hex(data);
    default: return "RAW " + hex(frame);
  }
}

std::optional<Request> parseRequest(const Buffer& arrived) {
  if (begins(arrived, kMagic2)) return parseZrg(arrived, Framing::kZrg);
  if (begins(arrived, kMagic1)) return parseZrg(arrived, Framing::kZrgProtocol1);
  if (begins(arrived, kMagic3)) return parseZrg(arrived, Framing::kZrgProtocol3);
  if (arrived.empty() || arrived[0] != kStx) return std::nullopt;
  const std::optional<Request> uxa = parseUxa(arrived);
  return uxa ? uxa : parseEjk(arrived);
}

std::vector<Buffer> inputReports(const Buffer& frame, Reports form) {
  const size_t piece = form == Reports::kEjk ? 8 : kReportSize - 1;
  const bool zrgMarkers =
      form == Reports::kZrg || (form == Reports::kEjk && begins(frame, kMagic2));

  std::vector<Buffer> reports;
  for (size_t at = 0; at < frame.size(); at += piece) {
    const size_t count = std::min(piece, frame.size() - at);
    Buffer& report = reports.emplace_back(kReportSize);
    report[0] = marker(zrgMarkers, count, at == 0, at + count == frame.size());
    std::ranges::copy(View{frame}.subspan(at, count), report.begin() + 1);
  }
  return reports;
}

}  // namespace nvk::sim

// The reader's side of the protocol. It shares no code with the library's, so that each checks the
// other. Bytes are written as hexadecimal text, with blanks wherever they help.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace nvk::sim {

using Buffer = std::vector<uint8_t>;

/// Throws on a character that is no digit and no blank.
Buffer unhex(std::string_view hexText);

/// Upper case, without blanks.
std::string hex(std::span<const uint8_t> data);
std::string hex(const void* data, int length);

/// A number in `width` bytes, high byte first or low byte first.
std::string be(uint64_t number, int width = 2);
std::string le(uint64_t number, int width = 2);

/// The characters of a text, as hexadecimal text.
std::string ascii(std::string_view text);

/// The text `count` times over.
std::string repeat(std::string_view text, size_t count);

/// Whole frames, as a reader sends them.
std::string zrgFrame(uint8_t command, uint8_t status, std::string_view data = "");
std::string zrgProtocol3Frame(uint8_t command, uint8_t status, std::string_view data = "");
std::string uxaFrame(std::string_view data);

enum class Framing { kZrg, kZrgProtocol1, kZrgProtocol3, kUxa, kEjk, kRaw };

/// A frame from the host.
struct Request {
  Framing framing = Framing::kRaw;
  Buffer frame = {};
  uint8_t command = 0;  ///< Of a ZRG frame.
  uint8_t sub = 0;
  Buffer data = {};
  bool checkValuesHold = true;

  /// "02-40 1E9C0100" or "60-04" for ZRG, "784601" for UXA, and for the others the same behind
  /// "P1 ", "P3 ", "EJK " or "RAW ".
  std::string text() const;
};

/// Reads the frame at the front of what has arrived; nothing when that is no whole frame.
std::optional<Request> parseRequest(const Buffer& arrived);

/// How a frame is spread over reports.
enum class Reports {
  kZrg,  ///< 63 bytes behind the markers 1 to 4.
  kUxa,  ///< 63 bytes behind their count, whose top bit says that more follow.
  kEjk,  ///< 8 bytes.
};

std::vector<Buffer> inputReports(const Buffer& frame, Reports form);

}  // namespace nvk::sim

#include "provisioning/firmware/motor_image.h"

#include <numeric>
#include <optional>

#include "support/cursor.h"
#include "support/hex.h"

namespace nvk::firmware {
namespace {

using Kind = MotorFault::Kind;

constexpr std::string_view kLineEnd = "\r\n";
constexpr uint8_t kDataRecord = 0x00;
constexpr size_t kRecordHeadSize = 4;  // Byte count, address and type.
constexpr uint8_t kErased = 0xFF;

/// Joins the data records in the order of the file and fills the gaps between them.
class ImageBuilder {
 public:
  std::optional<MotorFault> addLine(std::string_view line) {
    const auto record = line.starts_with(':') ? fromHex(line.substr(1)) : std::nullopt;
    if (!record || record->size() <= kRecordHeadSize) return MotorFault{Kind::kFormat};

    Cursor cursor{*record};
    const size_t byteCount = cursor.u8();
    const size_t address = cursor.be16();
    const bool carriesData = cursor.u8() == kDataRecord;
    const Bytes data = cursor.take(cursor.remaining() - 1);

    if (carriesData && byteCount != data.size()) {
      return MotorFault{Kind::kByteCount, line.substr(1 + 2 * kRecordHeadSize, 2 * data.size())};
    }
    if (lowByte(std::accumulate(record->begin(), record->end(), 0U)) != 0) {
      return MotorFault{Kind::kFormat};
    }
    if (carriesData && !addData(address, data)) return MotorFault{Kind::kOverflow};
    return std::nullopt;
  }

  std::variant<MotorImage, MotorFault> finish() && {
    // Only whole chunks can be written. A few bytes beyond the last page are left out.
    image_.memory.resize(image_.memory.size() - unfinishedChunk());
    if (image_.start + image_.memory.size() != MotorImage::kMemoryEnd) {
      return MotorFault{Kind::kPages};
    }
    return std::move(image_);
  }

 private:
  size_t unfinishedChunk() const { return image_.memory.size() % MotorImage::kChunkSize; }

  bool addData(size_t address, Bytes data) {
    if (address < MotorImage::kSmallStart) image_.start = MotorImage::kLargeStart;
    if (address < MotorImage::kLargeStart) address += MotorImage::kLargeStart;

    const size_t gap = address - std::min(address, previousEnd_);
    if (unfinishedChunk() + gap + data.size() >= 2 * MotorImage::kChunkSize) return false;

    image_.memory.insert(image_.memory.end(), gap, kErased);
    image_.memory.insert(image_.memory.end(), data.begin(), data.end());
    previousEnd_ = address + data.size();
    return true;
  }

  MotorImage image_;
  size_t previousEnd_ = SIZE_MAX;  // No gap lies before the first record.
};

}  // namespace

std::variant<MotorImage, MotorFault> parseMotorImage(std::string_view text) {
  ImageBuilder builder;
  while (!text.empty()) {
    const std::string_view line = text.substr(0, text.find(kLineEnd));
    if (const std::optional<MotorFault> fault = builder.addLine(line)) return *fault;
    text.remove_prefix(std::min(text.size(), line.size() + kLineEnd.size()));
  }
  return std::move(builder).finish();
}

}  // namespace nvk::firmware

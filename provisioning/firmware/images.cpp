#include "provisioning/firmware/images.h"

#include "support/cursor.h"
#include "support/hex.h"

namespace nvk::firmware {
namespace {

constexpr size_t kHalvardHeadSize = 256;
constexpr size_t kHalvardBlockSize = 4096;

// The header that Tessoly images and main images share. Main images have fixed record sizes.
constexpr size_t kRecordSizesOffset = 10;
constexpr size_t kRecordCountOffset = 16;
constexpr size_t kRecordHeaderSize = 64;
constexpr uint32_t kTailAddress = 0xFFFFFFFF;

struct RecordSizes {
  size_t head;
  size_t record;
  size_t tail;
};

constexpr RecordSizes kMainRecordSizes{.head = 256, .record = 1024, .tail = 256};

// The reply of a Tessoly's loader to the query.
constexpr auto kLoaderReplyStart = "06 42"_hex;
constexpr size_t kLoaderKindOffset = 15;
constexpr size_t kLoaderRecordSizeOffset = 23;
constexpr std::string_view kLoaderKindsOfImageP = "1246";

constexpr size_t kKernelBlockSize = 2048;
constexpr size_t kProjectTreeBlockSize = 1024;
constexpr size_t kLongestKernelFile = 0xFFFFFF;
constexpr size_t kWrapperHeaderSize = 576;
constexpr size_t kWrapperTrailerSize = 256;

constexpr size_t kCoprocessorBlockSize = 1024;

constexpr std::string_view kPackageMagic = "FWPK";
constexpr size_t kPackageLengthOffset = 6;
constexpr size_t kPackageIdentitySize = 68;
constexpr size_t kPackageBlockSize = 1024;

std::optional<RecordImage> parseRecords(Bytes image, RecordSizes sizes) {
  RecordImage records{.recordSize = sizes.record};
  Cursor cursor{image};
  records.recordCount = cursor.skip(kRecordCountOffset).le16();
  records.firstAddress = cursor.be32();

  cursor.skip(kRecordHeaderSize - cursor.position());
  for (Bytes& head : records.heads) head = cursor.take(sizes.head);
  records.body = cursor.take(records.recordCount * records.recordSize);
  records.tail = cursor.take(sizes.tail);
  return cursor.ok() ? std::optional{records} : std::nullopt;
}

bool isWrapped(Bytes projectTree) {
  return asText(projectTree).starts_with("PC") || asText(projectTree).starts_with("NO");
}

}  // namespace

std::optional<HalvardImage> parseHalvardImage(Bytes image) {
  Cursor cursor{image};
  const HalvardImage parsed{cursor.take(kHalvardHeadSize), {cursor.rest(), kHalvardBlockSize}};
  if (!cursor.ok() || parsed.body.count() > UINT8_MAX) return std::nullopt;
  return parsed;
}

Record RecordImage::operator[](size_t index) const {
  if (index < kHeadCount) return {static_cast<uint32_t>(index), heads[index]};
  if (index == count() - 1) return {kTailAddress, tail};
  const size_t offset = (index - kHeadCount) * recordSize;
  return {static_cast<uint32_t>(firstAddress + offset), slice(body, offset, recordSize)};
}

std::optional<TessolyImage> parseTessolyImage(Bytes image) {
  Cursor header{slice(image, kRecordSizesOffset)};
  RecordSizes sizes{};
  sizes.head = header.le16() / RecordImage::kHeadCount;
  sizes.tail = header.le16();
  sizes.record = header.le16();

  const std::optional<RecordImage> records = parseRecords(image, sizes);
  if (!records) return std::nullopt;
  return TessolyImage{asText(image).front(), *records};
}

bool suitsLoader(const TessolyImage& image, Bytes reply) {
  Cursor cursor{reply};
  const size_t recordSize = cursor.skip(kLoaderRecordSizeOffset).le16();
  if (!cursor.ok() || !startsWith(reply, kLoaderReplyStart)) return false;

  const char loaderKind = asText(reply)[kLoaderKindOffset];
  const bool takesP = kLoaderKindsOfImageP.find(loaderKind) != std::string_view::npos;
  return recordSize == image.records.recordSize && image.kind != (takesP ? 'N' : 'P');
}

std::optional<RecordImage> parseMainImage(Bytes image) {
  return parseRecords(image, kMainRecordSizes);
}

std::optional<Blocks> parseKernelFile(Bytes image, KernelTarget target) {
  Bytes payload = image;
  if (target.isProjectTree && isWrapped(image)) {
    constexpr size_t kWrapperSize = kWrapperHeaderSize + kWrapperTrailerSize;
    if (image.size() < kWrapperSize) return std::nullopt;
    payload = slice(image, kWrapperHeaderSize, image.size() - kWrapperSize);
  }
  if (payload.size() > kLongestKernelFile) return std::nullopt;
  return Blocks{payload, target.isProjectTree ? kProjectTreeBlockSize : kKernelBlockSize};
}

std::optional<Blocks> parseCoprocessorImage(Bytes image, bool remainderIsBlock) {
  constexpr size_t kBlockNumbers = size_t{UINT16_MAX} + 1;
  const Blocks blocks{image, kCoprocessorBlockSize};
  if (blocks.fullCount() + (remainderIsBlock ? 1 : 0) > kBlockNumbers) return std::nullopt;
  return blocks;
}

std::variant<Package, PackageFault> parsePackage(Bytes image) {
  if (!asText(image).starts_with(kPackageMagic)) return PackageFault::kHeader;

  const size_t announced = Cursor{image}.skip(kPackageLengthOffset).le32();
  const Blocks blocks{image, kPackageBlockSize};
  if (announced != image.size() || announced < kPackageIdentitySize ||
      blocks.count() > UINT16_MAX) {
    return PackageFault::kSize;
  }
  return Package{image.first(kPackageIdentitySize), blocks};
}

}  // namespace nvk::firmware

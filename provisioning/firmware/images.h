// The binary firmware images. Each parser gives views of the caller's bytes, or nothing for an
// image that could not be sent to its end: a reader is never left with half of one for that reason.
#pragma once

#include <optional>
#include <variant>

#include "provisioning/firmware/file_names.h"
#include "support/bytes.h"

namespace nvk::firmware {

/// Bytes cut into blocks of one size, and a remainder.
struct Blocks {
  Bytes all;
  size_t blockSize;

  size_t fullCount() const { return all.size() / blockSize; }
  Bytes remainder() const { return (*this)[fullCount()]; }

  /// With the remainder, unless that is empty.
  size_t count() const { return fullCount() + (remainder().empty() ? 0 : 1); }

  Bytes operator[](size_t index) const { return slice(all, index * blockSize, blockSize); }
};

struct HalvardImage {
  Bytes head;   ///< Block 0.
  Blocks body;  ///< Numbered from 1.
};

std::optional<HalvardImage> parseHalvardImage(Bytes image);

struct Record {
  uint32_t address;
  Bytes content;
};

/// Two head records, a run of records that are stored at their addresses, and a tail record. The
/// others go by addresses that no memory has.
struct RecordImage {
  static constexpr size_t kHeadCount = 2;

  std::array<Bytes, kHeadCount> heads = {};
  uint32_t firstAddress = 0;
  size_t recordSize = 0;
  size_t recordCount = 0;
  Bytes body = {};
  Bytes tail = {};

  /// All records, in the order in which they are sent.
  size_t count() const { return kHeadCount + recordCount + 1; }
  Record operator[](size_t index) const;
};

/// Also that of a Tindral.
struct TessolyImage {
  char kind;
  RecordImage records;
};

std::optional<TessolyImage> parseTessolyImage(Bytes image);

/// Whether the image was made for the loader that answered the query with `reply`.
bool suitsLoader(const TessolyImage& image, Bytes reply);

std::optional<RecordImage> parseMainImage(Bytes image);

std::optional<Blocks> parseKernelFile(Bytes image, KernelTarget target);

/// `remainderIsBlock` when the remainder, even an empty one, takes a block number too.
std::optional<Blocks> parseCoprocessorImage(Bytes image, bool remainderIsBlock);

struct Package {
  Bytes identity;  ///< By which the reader knows a package that it has a part of.
  Blocks blocks;   ///< Numbered from 1.
};

enum class PackageFault { kHeader, kSize };

std::variant<Package, PackageFault> parsePackage(Bytes image);

}  // namespace nvk::firmware

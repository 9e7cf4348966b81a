// How files travel to and from a reader, as pure functions.
#pragma once

#include <optional>
#include <string_view>

#include "support/payload.h"

namespace nvk {

/// A file cut into the packets that carry it to a reader, each with the file's name and size and
/// its own place among them. It keeps views of the name and the content.
class FilePackets {
 public:
  FilePackets(std::string_view name, Bytes content, size_t blockSize)
      : name_(name), content_(content), blockSize_(blockSize) {}

  size_t count() const { return (content_.size() + blockSize_ - 1) / blockSize_; }
  Bytes block(size_t index) const { return slice(content_, index * blockSize_, blockSize_); }
  Payload packet(size_t index) const;

 private:
  std::string_view name_;
  Bytes content_;
  size_t blockSize_;
};

/// What one frame of a listing, or of a file read from the SD card, carries.
struct FilePiece {
  int number = 0;  ///< In a listing the piece's sequence number, in a read a count of bytes.
  bool moreFollow = false;
  Bytes content = {};
};

/// No data are an empty last piece. Nothing when the data end inside the piece's heading.
std::optional<FilePiece> parseFilePiece(Bytes data);

/// The decimal number that a text begins with, or 0. One beyond an int gives the nearest int.
int leadingNumber(std::string_view text);

}  // namespace nvk

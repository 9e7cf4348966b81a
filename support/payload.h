#pragma once

#include <string_view>

#include "support/bytes.h"

namespace nvk {

/// Builds the data of a command, field by field, without allocating.
///
/// A payload that outgrows its room stays full, and a full payload is longer than any frame can
/// carry. The exchange therefore refuses it: a command is never sent cut short.
class Payload : public ByteBuffer<8192> {
 public:
  Payload() {}
  explicit Payload(Bytes head) { append(head); }

  // Numbers are stored by their low bytes; the caller has checked their range.
  Payload& u8(uint64_t value) { return bytes(std::array{lowByte(value)}); }
  Payload& be16(uint64_t value) { return u8(value >> 8).u8(value); }
  Payload& le16(uint64_t value) { return u8(value).u8(value >> 8); }
  Payload& be32(uint64_t value) { return be16(value >> 16).be16(value); }
  Payload& le32(uint64_t value) { return le16(value).le16(value >> 16); }

  Payload& bytes(Bytes data) {
    append(data);
    return *this;
  }

  Payload& zeros(size_t count);

  /// The characters alone.
  Payload& text(std::string_view characters) { return bytes(asBytes(characters)); }

  /// The characters and a closing NUL.
  Payload& cString(std::string_view characters) { return text(characters).u8(0); }

  /// The number's decimal digits as characters.
  Payload& decimal(int64_t value);

  /// A BER-TLV item, with the shortest form of its length.
  Payload& tlv(Bytes tag, Bytes value);
  Payload& tlv(Bytes tag, uint8_t value) { return tlv(tag, std::array{value}); }
};

}  // namespace nvk

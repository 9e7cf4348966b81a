#pragma once

#include "admin/config_file/description.h"

namespace nvk::config {

/// Reads the values of a stretch of a configuration file.
///
/// What is missing or malformed reads as empty and is noted in the complaint, unless that holds an
/// earlier one. So a whole file is read and the complaint is looked at once.
class Scanner {
 public:
  using Text = std::string_view;

  /// The most digits of one item.
  static constexpr size_t kMostDigits = 4096;

  Scanner(Text text, Complaint& complaint) : text_(text), complaint_(&complaint) {}

  Text text() const { return text_; }
  Scanner over(Text other) const { return {other, *complaint_}; }

  /// Complains that `what` cannot be found, unless it was.
  void expect(bool found, Text what) const;

  /// Complains that the value of `key` has this fault, unless it `holds` up.
  void check(bool holds, Text key, Text fault) const;

  /// Moves behind the name of a key that must follow. The complaint calls it `what`.
  Scanner& toKey(Text name, Text what);
  Scanner& toKey(Text name) { return toKey(name, name); }

  // The value of the key that was moved to last. It stands behind a colon and exactly one blank,
  // except for nextQuoted(), which takes the next quoted text wherever it is.

  Text quoted();
  Text nextQuoted();
  Text quotedCharacters(size_t count) const;
  Text unquoted() const;

  /// The number that the digits at the front of `value` make, which may be `most` at most.
  uint8_t number(Text value, Text key, unsigned most) const;

  /// Two digits make a byte; an odd last one is ignored.
  Data bytes(Text digits, Text key, size_t mostDigits = kMostDigits) const;

  /// A field of a record, which has exactly `width` digits: one more or less would shift every
  /// field behind it.
  Data field(Text digits, Text key, size_t width) const;

 private:
  void complain(std::string line) const;
  Text upToQuote(size_t opening);

  Text text_;
  Complaint* complaint_;
};

}  // namespace nvk::config

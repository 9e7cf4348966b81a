// The reader's part in a key injection, for each of the three groups of readers.
#pragma once

#include <array>
#include <string>

#include "norvik/rki.h"
#include "provisioning/rki/reader.h"

namespace nvk::rki {

/// What a turn of the reader yields: a failure, or the data for the next post.
struct Turn {
  RKIResult code = RKI_RESULT_OK;
  std::string data = {};

  bool ok() const { return code == RKI_RESULT_OK; }
};

constexpr int kStages = 3;

struct Group {
  const char* path;

  /// Yields the data of the first post.
  Turn (*open)(const Reader& reader);

  /// For each stage, hands the reader what followed the marker in the service's answer.
  std::array<Turn (*)(const Reader& reader, std::string_view answer), kStages> take;

  /// The result when the last answer lacks its marker.
  RKIResult unconfirmed;
};

extern const Group kLrki;
extern const Group kSrki;
extern const Group kPrki;

}  // namespace nvk::rki

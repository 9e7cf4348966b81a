#pragma once

#include <algorithm>

#include "tests/harness/sdk_test.h"

namespace nvk::test {

/// Each entry as "9F02=0100". Fails the test for one whose unused bytes are not zero.
inline Texts entryTexts(const TLVEntry* entries, int count) {
  const auto textOf = [](std::span<const uint8_t> field, int length) {
    EXPECT_EQ(std::ranges::count(field.subspan(length), 0), std::ssize(field) - length);
    return sim::hex(field.first(length));
  };
  Texts texts;
  for (const TLVEntry& entry : std::span(entries, count)) {
    texts.push_back(textOf(entry.tag, entry.tagLen) + "=" + textOf(entry.value, entry.valueLen));
  }
  return texts;
}

}  // namespace nvk::test

// What a fuzz target needs. Its seeds are in tests/fuzz/seeds/, under its own name.
#pragma once

#include <cstdio>
#include <cstdlib>

#include "support/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_TARGET(input)                                                  \
  static void fuzzOne(nvk::Bytes);                                          \
  extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
    fuzzOne({data, size});                                                  \
    return 0;                                                               \
  }                                                                         \
  static void fuzzOne(nvk::Bytes input)

/// Something that must hold for every input.
#define FUZZ_CHECK(condition) \
  ((condition)                \
       ? void()               \
       : (std::fprintf(stderr, "%s:%d: %s\n", __FILE__, __LINE__, #condition), std::abort()))

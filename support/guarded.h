#pragma once

#include <exception>
#include <type_traits>

#include "support/console.h"

namespace nvk {

/// Keeps exceptions from crossing the C interface. The library throws none of its own, so only the
/// exported functions that allocate need it.
template <typename Body>
std::invoke_result_t<Body> guarded(std::invoke_result_t<Body> failure, Body body) {
  try {
    return body();
  } catch (const std::exception& error) {
    print("NorvikSDK: %s\n", error.what());
    return failure;
  }
}

template <typename Body>
void guarded(Body body) {
  guarded(false, [&] {
    body();
    return true;
  });
}

}  // namespace nvk

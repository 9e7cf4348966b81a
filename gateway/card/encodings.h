// The text forms in which card data travel.
#pragma once

#include <string>

#include "support/payload.h"

namespace nvk::gateway {

constexpr size_t kLongestSwipe = 4000;

/// The swipe in the frame of a UXA reader, unless it has one already.
Payload swipePacket(Bytes swipe);

/// The packet as a keyboard reader types it: in hexadecimal, but for the readable tracks.
std::string keyboardText(Bytes swipe);

std::string toBase64(Bytes data);

/// A run of bytes as the log shows it.
std::string dumpOf(Bytes data);

}  // namespace nvk::gateway

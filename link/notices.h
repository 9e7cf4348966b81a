// The notices that a reader sends of its own accord, and what the application gets of each.
#pragma once

#include "link/frames.h"
#include "support/hex.h"

namespace nvk {

constexpr ZrgCommand kEmvDisplayRequest{0x61, 0x01};
constexpr ZrgCommand kDisplayMessage{0x61, 0xFF};
constexpr ZrgCommand kPinResult{0x62, 0x01};
constexpr ZrgCommand kIgnoredNotice{0xEE, 0xF0};

constexpr auto kCancelKeyNotice = "02 02 5B 2F"_hex;
constexpr auto kOtherKeyNotice = "02 03 4B 0E"_hex;

/// A kind of notice: how it is known, and its delivery to the application's callback.
struct Notice {
  bool (*is)(ZrgFrame frame);
  void (*deliver)(ZrgFrame frame);
  bool isDisplay;  ///< A read that drops the reader's display frames drops it.
};

/// The kind of notice that a frame is; nullptr for any other frame. A prompt of the chip kernel,
/// whose reads differ in what they make of it, is not among them.
const Notice* noticeOf(ZrgFrame frame);

/// The size of a notice whose framing tells no length, or may not hold: a key, a display frame or a
/// UXA reader's card event, at the start of the bytes; 0 for any other frame.
size_t bareNoticeSize(Bytes frame);

/// Whether the frame is a card event of a UXA reader.
bool isUxaCardEvent(Bytes frame);

/// Delivers a card event of a UXA reader, and says whether the frame was one.
bool deliverUxaCardEvent(Bytes frame);

}  // namespace nvk

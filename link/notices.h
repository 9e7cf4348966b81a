// The frames that a reader sends of its own accord, for every loop that may meet them.
#pragma once

#include "link/frames.h"
#include "norvik/lcd.h"
#include "support/hex.h"

namespace nvk {

constexpr ZrgCommand kEmvDisplayRequest{0x61, 0x01};
constexpr ZrgCommand kDisplayMessage{0x61, 0xFF};
constexpr ZrgCommand kPinResult{0x62, 0x01};
constexpr ZrgCommand kIgnoredNotice{0xEE, 0xF0};

constexpr auto kCancelKeyNotice = "02 02 5B 2F"_hex;
constexpr auto kOtherKeyNotice = "02 03 4B 0E"_hex;

constexpr size_t kShortestDisplayMessage = 21;

/// The two kinds of raw display frame: text ('E', any byte, 'U'), and the 12-byte event.
bool isDisplayText(Bytes frame);
bool isDisplayEvent(Bytes frame);

/// The raw display frame of either kind that `frame` begins with; empty for any other frame.
Bytes rawDisplayFrame(Bytes frame);

void deliverRawDisplayFrame(Bytes raw);

/// Decodes the screen, the object and the event value of a display message.
LCDEventData parseDisplayMessage(ZrgFrame frame);
void deliverDisplayMessage(ZrgFrame frame);

// Each of these delivers a frame of its kind to the application, and says whether it was one.
bool deliverCardStatus(ZrgFrame frame);
bool deliverKeyNotice(Bytes frame);
bool deliverUxaCardEvent(Bytes frame);

}  // namespace nvk

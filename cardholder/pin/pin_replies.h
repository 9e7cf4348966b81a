// What the frames of a PIN pad mean, as pure functions. No length in them is believed: a frame
// whose lengths do not fit it, or the record, is a failure.
#pragma once

#include <optional>

#include "link/frames.h"
#include "norvik/pin.h"

namespace nvk {

/// What an entry knows so far. The record is not cleared between the events of one entry.
struct PinProgress {
  PINData record = {};
  bool acknowledged = false;  ///< An RK pad has confirmed the request for a function key.
};

/// What an entry does about one frame.
struct Verdict {
  std::optional<PINEvent> event = {};
  bool endsEntry = false;
  bool isCardholderRequest = false;  ///< The frame is for the EMV callback.
};

using ReplyRule = Verdict (*)(Bytes frame, PinProgress& progress);

/// The ZRG commands of the prompts, which their answers carry too.
constexpr uint8_t kPadCommand = 0x62;
constexpr uint8_t kFelicaCommand = 0x2C;

// UXA frames.
Verdict judgeHalvardPin(Bytes frame, PinProgress& progress);
Verdict judgeRkPin(Bytes frame, PinProgress& progress);
Verdict judgeRkDigits(Bytes frame, PinProgress& progress);
Verdict judgeRkFunctionKey(Bytes frame, PinProgress& progress);

// ZRG frames.
Verdict judgePinCapture(Bytes frame, PinProgress& progress);
Verdict judgeOpenPinCapture(Bytes frame, PinProgress& progress);
Verdict judgeFelicaCode(Bytes frame, PinProgress& progress);
Verdict judgeAmount(Bytes frame, PinProgress& progress);
Verdict judgeFunctionKey(Bytes frame, PinProgress& progress);
Verdict judgeText(Bytes frame, PinProgress& progress);

/// The data of a ZRG frame; none unless all that it announces are there.
inline Bytes wholeData(ZrgFrame frame) { return frame.isComplete() ? frame.data() : Bytes{}; }

}  // namespace nvk

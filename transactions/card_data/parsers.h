// From the bytes that a reader sends to a CardData.
//
// Each parser takes a record that resetMSRData() has cleared, and writes only the fields that the
// data carry. Any bytes at all give a record whose lengths lie within their fields.
#pragma once

#include "norvik/device.h"
#include "norvik/parsers.h"
#include "support/bytes.h"

namespace nvk {

/// The card data of a reply, in whichever layout the reader's family and the first byte say.
void parseCardData(Bytes data, CardData& record, int readerType = device_getCurrentDeviceType());

/// A swipe record with nothing around it: the enhanced one, or the clear one that begins with 06.
void parseSwipeRecord(Bytes data, CardData& record);

/// A swipe record behind 02 and two length bytes.
void parseFormat1Record(Bytes data, CardData& record,
                        int readerType = device_getCurrentDeviceType());

/// The swipe record that begins with 60.
void parseFixedRecord(Bytes data, CardData& record);

/// A raw frame of burst mode, with its check value. False when it is none of the known forms.
bool parseContactlessFrame(Bytes frame, CardData& record);

/// Parses card data into a record on this thread's stack and delivers it as CARD_EVENT_DATA.
void deliverParsedCardData(Bytes data);

}  // namespace nvk

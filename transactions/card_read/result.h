// What a ZRG reader's frames mean to a unified, contactless or swipe read.
#pragma once

#include <optional>

#include "link/frames.h"
#include "norvik/card_data.h"
#include "norvik/results.h"

namespace nvk {

/// The command byte of the replies to a start.
constexpr uint8_t kCardCommand = 0x02;

/// The reader is at work on a card.
constexpr uint8_t kStatusInProgress = 0xA0;

// Statuses that have no name in norvik/results.h, and under which card data come.
constexpr uint8_t kStatusCardData57 = 0x57;
constexpr uint8_t kStatusCardData3D = 0x3D;

/// What to make of a result that holds nothing but the transaction status, DFEE25.
enum class BareStatus {
  kIsCardData,
  kIsAnnounced,  ///< As CARD_EVENT_READER_STATUS with a cleared record.
  kIsReported,   ///< The same with its value in `readerStatus`.
};

/// Where the three kinds of read judge a result differently.
struct ResultRules {
  bool takesStatus3D = false;
  bool takesCardInserted = false;
  bool marksStatusAid = false;  ///< It tells CARD_EVENT_STATUS_AID from CARD_EVENT_STATUS_DATA.
  BareStatus bareStatus = BareStatus::kIsCardData;
};

/// The announced data as far as they came, with or without the check value behind them.
Bytes cardPayload(ZrgFrame frame);

/// Whether it is a whole read buffer with no frame at its start.
bool isBlankBuffer(Bytes frame);

/// Whether it is a reply to a start that reports a status in place of a card.
bool isStatusFrame(ZrgFrame frame);

// Each of these fills a cleared record and returns its event.

CardDataEvent reportStatus(ZrgFrame frame, CardData& record);
CardDataEvent reportFailure(ZrgFrame frame, CardData& record);

/// Nothing, with the record untouched, when by those rules the frame carries no result.
std::optional<CardDataEvent> judgeResult(ZrgFrame frame, const ResultRules& rules,
                                         CardData& record);

}  // namespace nvk

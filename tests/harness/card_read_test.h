// The base of the tests in which a reader waits for a card.
#pragma once

#include "tests/harness/reader_cases.h"

namespace nvk::test {

/// The data of a ZRG reader's reply with a card. The masked track 2 is there under its usual tag
/// and under the TZ9120's.
inline const std::string kCard =
    "01 FFEE14 A1 05" + sim::ascii(";4*1?") + "DFEF18 A1 05" + sim::ascii(";4*1?");
constexpr const char* kCardRead = "data ;4*1?";

/// A card-data delivery in few words: its event, its track 2, and the reader's status.
inline std::string describe(const Delivery<CardData>& delivery) {
  constexpr const char* kEvents[] = {"",           "cancelled", "data",
                                     "timeout",    "failed",    "status data",
                                     "status aid", "core dump", "status"};
  const CardData& card = *delivery.record;
  std::string text = kEvents[delivery.event];
  if (card.track2Len > 0) text += " " + std::string(card.track2, card.track2 + card.track2Len);
  if (card.readerStatus != 0)
    text += " " + sim::be(card.readerStatus, card.readerStatus > 255 ? 2 : 1);
  return text;
}

/// The longest that the cancel of a running read takes: its pause for the worker, its exchange,
/// and its wait for the reply that the cancelled start may still send.
constexpr Millis kLongestCancel = 400ms;

struct ReadCase {
  int type;
  sim::Replies replies;  ///< To the start command.
  Texts events;          ///< As describe() has them.
};

class CardReadTest : public ReaderCasesTest {
 protected:
  /// Connects, and records what the card-data and EMV callbacks get.
  sim::Reader& listenTo(int type) {
    connect(type);
    listen();
    return reader();
  }

  static void listen() {
    msr_registerCallBkp(record<CardData>);
    s_pEMV_f.set(recordEmv);
  }

  static Delivery<CardData> nextCard() { return deliveries<CardData>().next(); }

  /// What has been delivered and not yet looked at.
  static Texts delivered() {
    Texts events;
    while (const auto delivery = deliveries<CardData>().poll())
      events.push_back(describe(*delivery));
    return events;
  }

  /// The same, once the read is over; it must have left nothing behind.
  static Texts outcome() {
    EXPECT_TRUE(awaitWorkers());
    expectIdle();
    return delivered();
  }

  /// As a call that lasts until the read that it started is over.
  static std::function<int()> awaited(std::function<int()> start) {
    return [start = std::move(start)] {
      const int result = start();
      outcome();
      return result;
    };
  }

  void expectEvents(const std::function<int()>& start, const std::vector<ReadCase>& cases) {
    for (const ReadCase& each : cases) {
      SCOPED_TRACE("case " + std::to_string(&each - cases.data()));
      listenTo(each.type).on("02-", each.replies);
      ASSERT_EQ(start(), 0);
      EXPECT_EQ(outcome(), each.events);
    }
  }

  /// A reply that begins just before the library's own wait ends, and is whole just after.
  static sim::Reply atTheLastMoment(uint8_t status, const std::string& data) {
    return sim::status(status, data + sim::repeat("00", 200)).after(299'950ms).slowly(50ms);
  }
};

}  // namespace nvk::test

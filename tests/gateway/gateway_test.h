// The base of the gateway tests: cards, records, stand-ins and what the callback has got.
#pragma once

#include <cstring>

#include "tests/harness/card_read_test.h"
#include "tests/harness/server.h"

namespace nvk::test {

/// A TLV item of up to 65,535 bytes.
inline std::string item(const std::string& tag, const std::string& value) {
  const size_t size = sim::unhex(value).size();
  const std::string length = size < 0x80 ? sim::be(size, 1) : "82" + sim::be(size);
  return plain(tag + length + value);
}

// A swipe record with its masked track 2, and the same as a keyboard reader types it.
inline const std::string kTrack = ";4761********0010=2912*?";
inline const std::string kSwipe = "80 17 001800 02 00" + sim::ascii(kTrack) + "A1B2";
inline const std::string kTypedSwipe =
    "0221008017001800"
    "0200" +
    kTrack + "A1B2" + plain(sim::uxaFrame(kSwipe)).substr(2 * 36);

// What a ZRG reader replies with a card.
inline const std::string kPaymentMark = "DFEF4D 02 C0DE";
inline const std::string kSwipeOutput = plain("00" + item("DFEE23", kSwipe) + kPaymentMark);
inline const std::string kTapOutput =
    plain("01 FFEE12 0A FFFF9876543210E00001  9F26 08 1122334455667788" +
          item("FF8105", item("5F20", sim::ascii("DOE/J")) + "5A A108 4761CCCCCCCC0010" +
                             "57 C108 E1E2E3E4E5E6E7E8") +
          kPaymentMark);

struct Answer {
  int code;
  std::optional<std::string> text;

  bool operator==(const Answer&) const = default;
  bool has(std::string_view part) const { return text && text->find(part) != std::string::npos; }
  bool isApproval() const { return code == 0 && (has(">Approved<") || has("\"approvalCode\"")); }
};

inline std::ostream& operator<<(std::ostream& out, const Answer& answer) {
  return out << answer.code << ": " << answer.text.value_or("(null)");
}

inline void recordAnswer(const char* text, int code, int reserved) {
  EXPECT_EQ(reserved, 0xFFFF);
  events<Answer>().push({code, text != nullptr ? std::optional<std::string>{text} : std::nullopt});
}

/// As an application may: a text that fills its field has no NUL.
template <size_t N>
void put(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  text.copy(field, N);
}

inline bool has(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

/// Sets the clock to 2024-05-06 07:08:09.123, in a zone that is not UTC.
inline void setLocalTime() {
  setenv("TZ", "TEST-2", 1);
  tzset();
  setWallClock(WallTime{1'714'972'089'123ms});
}

constexpr int kWorldPay = 0;
constexpr int kWorldNet = 0x8000;
constexpr int kRequestOnly = 2;

class GatewayTest : public CardReadTest {
 protected:
  void SetUp() override {
    point("https://127.0.0.1:1", "https://127.0.0.1:1");  // Where nothing answers.
    NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:t");
    NVK_setSetting("NVK_WORLDPAY_SERVICES_XMLNS", "urn:s");
    comm_setCAPath(kCaFolder);
    listenTo(NVK_DEVICE_TZ2140_USB);
    fill(GATEWAY_SALE);
  }

  /// Starts the stand-in of that gateway at the first call.
  Server& server(int which) {
    std::optional<Server>& slot = which == kWorldNet ? worldNet_ : worldPay_;
    if (!slot) {
      slot.emplace(which == kWorldNet ? "worldnet" : "worldpay", Texts{"--tls"});
      point(which == kWorldPay ? slot->url() : "", which == kWorldNet ? slot->url() : "");
    }
    return *slot;
  }

  Server::Record parsedBy(int which) { return server(which).command("parsed").at(0); }

  /// "METHOD /path" of what the gateway has received since the last call.
  Texts callsTo(int which) {
    Texts calls;
    for (auto& each : server(which).takeReceived())
      calls.push_back(each["method"] + ' ' + each["path"]);
    return calls;
  }

  void fill(int type) {
    data = {};
    data.TransactionType = type;
    data.ReaderTimeout = 30;
    put(data.AccountID, "1001");
    put(data.AccountToken, "SECRET");
    put(data.AcceptorID, "3003");
    put(data.TransactionAmount, "12.50");
    put(data.TransactionID, "777");
    put(data.ReferenceNumber, "R1");
  }

  /// The record as it stands, as the fields that these tests set have it for WorldNet.
  WorldNetData asWorldNetData() const {
    WorldNetData copy{};
    copy.TransactionType = data.TransactionType;
    copy.TestMode = data.TestMode;
    copy.ReaderTimeout = data.ReaderTimeout;
    copy.StoreOnly = data.StoreOnly;
    copy.StoreIfOffline = data.StoreIfOffline;
    std::ranges::copy(data.AccountID, copy.AccountID);
    std::ranges::copy(data.AccountToken, copy.AccountToken);
    std::ranges::copy(data.TransactionAmount, copy.TransactionAmount);
    std::ranges::copy(data.TransactionID, copy.TransactionID);
    std::ranges::copy(data.ReferenceNumber, copy.ReferenceNumber);
    std::ranges::copy(data.FilePassword, copy.FilePassword);
    std::ranges::copy(data.Memo, copy.Memo);
    std::ranges::copy(data.ReaderTags, copy.ReaderTags);
    put(copy.SerialNumber, "SN42");
    return copy;
  }

  /// Through the entry point of the mode's gateway.
  int start(int mode = kWorldPay) {
    if ((mode & kWorldNet) == 0) return executeTransaction(&data, recordAnswer, mode);
    const WorldNetData copy = asWorldNetData();
    return executeTransaction_WorldNet(&copy, recordAnswer, mode & ~kWorldNet);
  }

  /// What the callback has got by the time that everything is over; it is called once at most.
  static std::optional<Answer> finalAnswer() {
    EXPECT_TRUE(awaitWorkers());
    std::optional<Answer> answer = events<Answer>().poll();
    EXPECT_EQ(events<Answer>().poll(), std::nullopt);
    return answer;
  }

  Answer run(int mode = kWorldPay) {
    EXPECT_EQ(start(mode), 0);
    return finalAnswer().value();
  }

  std::string requestFor(int which) { return run(which | kRequestOnly).text.value(); }

  /// Has the next contactless read end with that reply.
  void tap(const std::string& output = kTapOutput, uint8_t status = 0x23) {
    data.Contactless = 1;
    reader().once("02-40", {sim::status(status, output).after(1s)});
  }

  /// Checks that the application's callbacks get the reader's events again, and forgets the old.
  static void expectCallbacksBack() {
    expectIdle();
    delivered();
    while (events<EmvDelivery>().poll()) {
    }
    EXPECT_FALSE(s_pEMV_f.isSwitched() || s_pMSRp_f.isSwitched());
    const auto card = std::make_unique<CardData>();
    deliverCardData(CARD_EVENT_DATA, *card);
    deliverEmvEvent({.event = EMV_EVENT_RESULT});
    EXPECT_EQ(delivered(), Texts{"data"});
    EXPECT_TRUE(events<EmvDelivery>().poll());
  }

  WorldPayData data;

 private:
  static void point(const std::string& worldPay, const std::string& worldNet) {
    const auto set = [](const char* name, const std::string& host, const char* path) {
      if (!host.empty()) NVK_setSetting(name, (host + path).c_str());
    };
    set("NVK_WORLDPAY_TRANSACTION_URL", worldPay, "/transaction");
    set("NVK_WORLDPAY_TRANSACTION_CERT_URL", worldPay, "/cert/transaction");
    set("NVK_WORLDPAY_SERVICES_URL", worldPay, "/services");
    set("NVK_WORLDPAY_SERVICES_CERT_URL", worldPay, "/cert/services");
    set("NVK_WORLDNET_URL", worldNet, "/merchant/");
    set("NVK_WORLDNET_TEST_URL", worldNet, "/test/merchant/");
  }

  std::optional<Server> worldPay_;
  std::optional<Server> worldNet_;
};

}  // namespace nvk::test

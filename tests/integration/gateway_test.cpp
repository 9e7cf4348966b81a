#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "simulator/chip_card.h"
#include "tests/harness/server.h"
#include "tests/integration/library_workers.h"

namespace nvk::test {
namespace {

using Gateway = WorkersAwaited;
using Manner = Server::Manner;

void takeAnswer(const char* text, int code, int /*reserved*/) {
  EXPECT_EQ(code, GATEWAY_RESULT_HANDLED);
  events<std::string>().push(text);
}

/// A VAQ2 reader's reply with a swipe: its masked track 2, and the mark of a payment card.
std::string swipeOutput(const std::string& track = ";4761********0010=2912*?") {
  const std::string swipe = "80 17 001800 02 00" + sim::ascii(track) + "A1B2";
  return plain("00 DFEE23" + sim::be(sim::unhex(swipe).size(), 1) + swipe + "DFEF4D 02 C0DE");
}

template <size_t N>
void put(char (&field)[N], std::string_view text) {
  text.copy(field, N - 1);
}

template <typename Record>
Record filled(int type) {
  Record record{};
  record.TransactionType = type;
  record.ReaderTimeout = 30;
  put(record.AccountID, "1001");
  put(record.AccountToken, "SECRET");
  put(record.AcceptorID, "3003");
  put(record.TransactionAmount, "5.00");
  put(record.TransactionID, "777");
  return record;
}

TEST_F(Gateway, AChipSaleIsApprovedByWorldPay) {
  const Server worldPay{"worldpay", {"--tls"}};
  comm_setCAPath(kCaFolder);
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", worldPay.url().c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");
  sim::playChipCard(connect(NVK_DEVICE_TZ2140_USB), sim::ChipDialect::kZrg);

  WorldPayData sale{};
  sale.ReaderTimeout = 30;
  std::strcpy(sale.AccountID, "1001");
  std::strcpy(sale.AccountToken, "SECRET");
  std::strcpy(sale.AcceptorID, "3003");
  std::strcpy(sale.TransactionAmount, "19.99");
  ASSERT_EQ(executeTransaction(&sale, takeAnswer, GATEWAY_MODE_ANSWER), 0);

  const std::string answer = events<std::string>().poll(30s).value();
  EXPECT_NE(answer.find(">Approved<"), std::string::npos) << answer;
  EXPECT_EQ(sale.CardInputCode, GATEWAY_INPUT_CHIP);
}

TEST_F(Gateway, ARefundIsStoredAndForwardedToWorldNet) {
  const Server worldNet{"worldnet", {"--tls"}};
  comm_setCAPath(kCaFolder);
  NVK_setSetting("NVK_WORLDNET_URL", worldNet.url("/merchant/").c_str());
  connect(NVK_DEVICE_VAQ2);

  WorldNetData refund{};
  refund.TransactionType = GATEWAY_RETURN;
  refund.StoreOnly = 1;
  std::strcpy(refund.TransactionID, "777");
  std::strcpy(refund.TransactionAmount, "5.00");
  ASSERT_EQ(executeTransaction_WorldNet(&refund, takeAnswer, GATEWAY_MODE_ANSWER), 0);

  ASSERT_EQ(forwardTransaction_WorldNet("KEY", 3, takeAnswer, nullptr, 0, nullptr, 0, 0), 0);
  EXPECT_NE(events<std::string>().poll().value().find("\"approvalCode\": \"OK"), std::string::npos);
  EXPECT_EQ(contentOf("wn_records.txt"), "");
}

TEST_F(Gateway, AnAnswerIsItsBodyAloneWhateverTheTransfer) {
  Server worldPay{"worldpay", {"--tls"}};
  Server worldNet{"worldnet", {"--tls"}};
  comm_setCAPath(kCaFolder);
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", worldPay.url("/transaction").c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");
  NVK_setSetting("NVK_WORLDNET_URL", worldNet.url("/merchant/").c_str());
  const std::string noAnswer = " Communication ERROR: HTTP Success, but no response returned";

  const struct {
    Server::Manners manners;
    bool isAnswered;  ///< Only header lines that libcurl refuses keep the body from coming.
  } cases[] = {{{}, true},
               {{Manner::kChunked}, true},
               {{Manner::kRestated}, true},
               {{Manner::kTrailed}, true},
               {{Manner::kUnfinished}, true},
               {{Manner::kOverlong}, true},
               {{Manner::kBulky}, true},
               {{Manner::kMarked}, true},
               {{Manner::kTrailed, Manner::kBulky, Manner::kMarked}, true},
               {{Manner::kSwollen}, false}};
  for (const auto& each : cases) {
    SCOPED_TRACE(&each - cases);
    const auto& [manners, isAnswered] = each;
    worldPay.style(manners);
    worldNet.style(manners);

    // A stored request goes when its answer has come, and the application gets the document alone.
    // The forward and the sale below go under API keys of their own, so each fetches its token in
    // the manner too.
    connect(NVK_DEVICE_TZ2140_USB);
    auto voided = filled<WorldPayData>(GATEWAY_VOID);
    voided.StoreOnly = 1;
    ASSERT_EQ(executeTransaction(&voided, takeAnswer, GATEWAY_MODE_ANSWER), 0);
    ASSERT_EQ(forwardTransaction(takeAnswer, nullptr, 0, nullptr, 0, 0), 0);
    const std::string worldPays = events<std::string>().poll().value();
    auto refund = filled<WorldNetData>(GATEWAY_RETURN);
    refund.StoreOnly = 1;
    ASSERT_EQ(executeTransaction_WorldNet(&refund, takeAnswer, GATEWAY_MODE_ANSWER), 0);
    ASSERT_EQ(forwardTransaction_WorldNet("KEY", 3, takeAnswer, nullptr, 0, nullptr, 0, 0), 0);
    const std::string worldNets = events<std::string>().poll().value();
    if (isAnswered) {
      EXPECT_TRUE(worldPays.starts_with("<CreditCardVoidResponse ") &&
                  worldPays.ends_with("</CreditCardVoidResponse>"))
          << worldPays;
      EXPECT_TRUE(worldNets.starts_with(R"({"transactionResult":{"status": "COMPLETE")") &&
                  worldNets.ends_with("\"}}"))
          << worldNets;
    } else {
      EXPECT_EQ(worldPays, "WorldPay" + noAnswer);
      EXPECT_EQ(worldNets, "Could not get a token from WorldNet with the API Key!!!\n");
    }
    EXPECT_EQ(contentOf("wp_records.txt").empty(), isAnswered);
    EXPECT_EQ(contentOf("wn_records.txt").empty(), isAnswered);
    for (const char* records : {"wp_records.txt", "wn_records.txt"}) std::remove(records);

    // A VAQ2 reader is told of the approval of a sale.
    for (const bool isWorldNet : {false, true}) {
      connect(NVK_DEVICE_VAQ2).on("02-40", {sim::ok(swipeOutput())});
      auto sale = filled<WorldNetData>(GATEWAY_SALE);
      put(sale.SerialNumber, "SN42");
      WorldPayData worldPaySale = filled<WorldPayData>(GATEWAY_SALE);
      ASSERT_EQ(isWorldNet ? executeTransaction_WorldNet(&sale, takeAnswer, GATEWAY_MODE_ANSWER)
                           : executeTransaction(&worldPaySale, takeAnswer, GATEWAY_MODE_ANSWER),
                0);
      ASSERT_TRUE(events<std::string>().poll(30s));
      EXPECT_EQ(reader().awaitRequest("03-03"), isAnswered ? "03-03 00" : "03-03 01") << isWorldNet;
      ASSERT_TRUE(awaitLibraryWorkers());
    }
  }
}

/// A sale whose start gives up on a reader that answers late posts nothing, and the next sale, for
/// another amount, posts its own card: the first sale's, which the reader still sends, whether with
/// the stop's answer or within the window after it, is posted under no sale.
TEST_F(Gateway, TheNextSaleAfterAStartThatGaveUpPostsItsOwnCard) {
  Server worldPay{"worldpay", {"--tls"}};
  comm_setCAPath(kCaFolder);
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", worldPay.url().c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");
  const std::string firstTrack = ";4761********0010=2912*?";
  const std::string secondTrack = ";5413********0020=2912*?";
  const sim::Reply lateCard = sim::zrg(0x02, 0x00, swipeOutput(firstTrack));
  // The start's answer after the library's wait, or with the stop's answer, or 250 ms after it.
  const struct {
    sim::Replies toStart;
    sim::Replies toStop;
  } cases[] = {{{sim::ok(swipeOutput(firstTrack)).after(450ms)}, {sim::ok()}},
               {{}, {sim::ok(), lateCard}},
               {{}, {sim::ok(), lateCard.after(250ms)}}};
  int number = 0;
  for (const auto& [toStart, toStop] : cases) {
    SCOPED_TRACE("case " + std::to_string(number++));
    connect(NVK_DEVICE_VAQ2);
    config_setCmdTimeOutDuration(300);
    reader().once("02-40", toStart);
    reader().once("05-01", toStop);
    WorldPayData first = filled<WorldPayData>(GATEWAY_SALE);
    put(first.TransactionAmount, "1.00");
    EXPECT_EQ(executeTransaction(&first, takeAnswer, GATEWAY_MODE_ANSWER), 10);

    reader().once("02-40", {sim::ok(swipeOutput(secondTrack)).after(100ms)});
    WorldPayData second = filled<WorldPayData>(GATEWAY_SALE);
    put(second.TransactionAmount, "950.00");
    int started = 0;
    sleepUntil(5s, [&] {
      started = executeTransaction(&second, takeAnswer, GATEWAY_MODE_ANSWER);
      return started != 151 && started != 148;
    });
    ASSERT_EQ(started, 0);
    ASSERT_TRUE(events<std::string>().poll(30s));
    const auto posts = worldPay.takeReceived();
    ASSERT_EQ(posts.size(), 1u);
    const std::string& body = posts.front().at("body");
    EXPECT_NE(body.find("<TransactionAmount>950.00<"), std::string::npos) << body;
    EXPECT_NE(body.find(secondTrack), std::string::npos) << body;
    EXPECT_EQ(body.find(firstTrack), std::string::npos) << body;
    ASSERT_TRUE(awaitLibraryWorkers());
  }
}

/// The names in the working directory that hold the text, oldest request first.
Texts filesLike(std::string_view part) {
  Texts names;
  for (const auto& file : std::filesystem::directory_iterator{"."}) {
    const std::string name = file.path().filename();
    if (name.find(part) != std::string::npos) names.push_back(name);
  }
  std::ranges::sort(names);
  return names;
}

int deleteStored(const char* memo) {
  return forwardTransaction(takeAnswer, memo, static_cast<int>(std::strlen(memo)), nullptr, 0, 1);
}

TEST_F(Gateway, ADeletionGivesZeroExactlyWhenItsEntryIsGoneAndLeavesNoRequestBehind) {
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", "https://127.0.0.1:1/transaction");
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");
  connect(NVK_DEVICE_TZ2140_USB);
  for (const char* memo : {"first", "second"}) {
    auto voided = filled<WorldPayData>(GATEWAY_VOID);
    voided.StoreOnly = 1;
    put(voided.Memo, memo);
    ASSERT_EQ(executeTransaction(&voided, takeAnswer, GATEWAY_MODE_ANSWER), 0);
  }
  const std::string records = contentOf("wp_records.txt");
  const Texts requests = filesLike("_trans_");
  ASSERT_EQ(requests.size(), 2U);

  // From another working directory the requests' files, card data and credentials, are out of
  // reach: their entries stay, so that a deletion from their own directory can remove them.
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  setWorldPayFilePath("..", 2);
  const std::string printed = printedBy([] { EXPECT_EQ(deleteStored("first"), 10); });
  std::filesystem::current_path("..");
  setWorldPayFilePath(nullptr, 0);
  EXPECT_NE(printed.find("Could not find file wp_trans_"), std::string::npos) << printed;
  EXPECT_EQ(contentOf("wp_records.txt"), records);
  EXPECT_EQ(filesLike("_trans_"), requests);

  // On a full disk the request is settled, but its entry stays: that is no deletion yet.
  std::filesystem::create_directory("tmp_wp_records.txt");
  EXPECT_EQ(deleteStored("first"), 10);
  EXPECT_EQ(filesLike("_trans_").size(), 1U);
  EXPECT_EQ(contentOf("wp_records.txt"), records);
  std::filesystem::remove("tmp_wp_records.txt");
  EXPECT_EQ(deleteStored("first"), 0);
  EXPECT_EQ(contentOf("wp_records.txt").find("first"), std::string::npos);
  EXPECT_EQ(filesLike("_settled_"), Texts{});
  EXPECT_EQ(deleteStored("first"), 10) << "it is gone";

  EXPECT_EQ(deleteStored("second"), 0);
  EXPECT_EQ(contentOf("wp_records.txt"), "");
  EXPECT_EQ(filesLike("wp_"), Texts{"wp_records.txt"});
}

TEST_F(Gateway, ADeletionTriedAgainAfterAFullDiskDeletesNoOtherRequest) {
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", "https://127.0.0.1:1/transaction");
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");
  connect(NVK_DEVICE_TZ2140_USB);
  // The oldest, or one of two of the same memo: the first that the key matches is the one meant.
  for (const auto& [key, memos] :
       {std::pair{"", Texts{"first", "second"}}, std::pair{"same", Texts{"same", "same"}}}) {
    for (const std::string& memo : memos) {
      auto voided = filled<WorldPayData>(GATEWAY_VOID);
      voided.StoreOnly = 1;
      put(voided.Memo, memo);
      ASSERT_EQ(executeTransaction(&voided, takeAnswer, GATEWAY_MODE_ANSWER), 0);
    }
    const Texts requests = filesLike("_trans_");
    ASSERT_EQ(requests.size(), 2U);

    std::filesystem::create_directory("tmp_wp_records.txt");
    EXPECT_EQ(deleteStored(key), 10) << key;
    std::filesystem::remove("tmp_wp_records.txt");
    EXPECT_EQ(deleteStored(key), 0) << "its entry is gone now";
    EXPECT_EQ(filesLike("_trans_"), Texts{requests[1]}) << key;
    EXPECT_NE(contentOf("wp_records.txt").find("\"memo\": \"" + memos[1] + '"'), std::string::npos);

    EXPECT_EQ(deleteStored(key), 0);
    EXPECT_EQ(contentOf("wp_records.txt"), "");
    EXPECT_EQ(filesLike("wp_"), Texts{"wp_records.txt"});
  }
}

/// Whether the file system now refuses every change to the file, its name included, or no longer.
bool setImmutable(const std::string& path, bool isImmutable) {
  const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) return false;
  int flags = 0;
  bool isSet = ioctl(descriptor, FS_IOC_GETFLAGS, &flags) == 0;
  flags = isImmutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  isSet = isSet && ioctl(descriptor, FS_IOC_SETFLAGS, &flags) == 0;
  close(descriptor);
  return isSet;
}

TEST_F(Gateway, AnAnsweredRequestThatCouldNotBeRemovedKeepsItsEntryWhileItsFileIsOutOfReach) {
  Server worldPay{"worldpay", {"--tls"}};
  comm_setCAPath(kCaFolder);
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", worldPay.url("/transaction").c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");
  connect(NVK_DEVICE_TZ2140_USB);
  auto voided = filled<WorldPayData>(GATEWAY_VOID);
  voided.StoreOnly = 1;
  ASSERT_EQ(executeTransaction(&voided, takeAnswer, GATEWAY_MODE_ANSWER), 0);
  const std::string request = filesLike("_trans_").at(0);
  if (!setImmutable(request, true)) GTEST_SKIP() << "no immutable files here";

  // Answered, but the disk refuses both to rename and to empty it: its card data stay.
  EXPECT_EQ(forwardTransaction(takeAnswer, nullptr, 0, nullptr, 0, 0), 10);
  EXPECT_TRUE(events<std::string>().poll().value().starts_with("<CreditCardVoidResponse "));
  const std::string records = contentOf("wp_records.txt");

  // From elsewhere the file is out of reach: its entry must stay to name it.
  std::filesystem::create_directory("elsewhere");
  std::filesystem::current_path("elsewhere");
  setWorldPayFilePath("..", 2);
  EXPECT_EQ(forwardTransaction(takeAnswer, nullptr, 0, nullptr, 0, 1), 10);
  EXPECT_EQ(forwardTransaction(takeAnswer, nullptr, 0, nullptr, 0, 0), 10);
  std::filesystem::current_path("..");
  setWorldPayFilePath(nullptr, 0);
  EXPECT_EQ(contentOf("wp_records.txt"), records);

  ASSERT_TRUE(setImmutable(request, false));
  EXPECT_EQ(forwardTransaction(takeAnswer, nullptr, 0, nullptr, 0, 0), 10) << "none is left";
  EXPECT_EQ(contentOf("wp_records.txt"), "");
  EXPECT_EQ(filesLike("wp_"), Texts{"wp_records.txt"});
  EXPECT_EQ(worldPay.takeReceived().size(), 1U) << "posted once";
}

}  // namespace
}  // namespace nvk::test

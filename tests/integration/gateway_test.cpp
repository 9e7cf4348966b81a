#include <cstring>

#include "simulator/chip_card.h"
#include "tests/harness/server.h"
#include "tests/integration/library_workers.h"

namespace nvk::test {
namespace {

using Gateway = WorkersAwaited;

void takeAnswer(const char* text, int code, int /*reserved*/) {
  EXPECT_EQ(code, GATEWAY_RESULT_HANDLED);
  events<std::string>().push(text);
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

}  // namespace
}  // namespace nvk::test

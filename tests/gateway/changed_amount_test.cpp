/*
 * Tests what goes out when a 10.00 authorization is completed for a different amount. Each test
 * runs a completion, with scripted answers where it needs failures, then compares the requests the
 * server received, in order; where amounts change, the record is compared too. A lower amount
 * reverses the difference before completing, a higher one is sold through a temporary payment
 * account, and an equal or unusable one leaves a plain completion.
 */
#include <regex>

#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

const std::string kSuccess = "<ExpressResponseCode>0</ExpressResponseCode>";
const std::string kDecline = "<ExpressResponseCode>20</ExpressResponseCode>";
const std::string kAccount = kSuccess + "<PaymentAccountID>ACC</PaymentAccountID>";

class ChangedAmount : public GatewayTest {
 protected:
  /// Completes an authorization of 10.00; the gateway gives `answers` first.
  Answer complete(const char* amount, const Texts& answers = {}, int mode = kWorldPay) {
    fill(GATEWAY_COMPLETION);
    put(data.AuthorizedAmount, "10.00");
    put(data.TransactionAmount, amount);
    server(kWorldPay);
    // An empty answer makes the server break off its reply, which stands for a lost connection
    // rather than a decline.
    for (const std::string& answer : answers) {
      server(kWorldPay).answer(
          answer, 200, answer.empty() ? Server::Manner::kBrokenOff : Server::Manner::kWhole);
    }
    return run(mode);
  }

  /// Each request's path, root, type of reversal and amount.
  Texts requests() {
    Texts all;
    // Only one group takes part in each match, so "$1$2$3" below yields just that one. A partial
    // reversal becomes "/transaction CreditCardReversal 2 2.70".
    const std::regex part{"^<(\\w+)|<ReversalType>(.)|<TransactionAmount>([^<]*)"};
    // Taking the requests also removes them, so each call covers those since the last one.
    for (auto& request : server(kWorldPay).takeReceived()) {
      all.push_back(request["path"]);
      const std::string& body = request["body"];
      for (std::sregex_iterator at{body.begin(), body.end(), part}; at != std::sregex_iterator{};
           ++at) {
        all.back() += ' ' + at->format("$1$2$3");
      }
    }
    return all;
  }

  /// The type, and the amount asked for, reversed and sold.
  std::string recordState() const {
    // "2/7.30/2.70/" is a completion of 7.30 with 2.70 reversed and nothing sold.
    return std::to_string(data.TransactionType) + '/' + data.TransactionAmount + '/' +
           data.ReversedAmount + '/' + data.TokenSaleAmount;
  }
};

const std::string kCreation = "/services PaymentAccountCreateWithTransID";
const std::string kSale = "/transaction CreditCardSale 12.00";
const std::string kDeletion = "/services PaymentAccountDelete";
const std::string kFullReversal = "/transaction CreditCardReversal 1 10.00";
// Ends in a blank, for a test to append the amount.
const std::string kCompletion = "/transaction CreditCardAuthorizationCompletion ";

TEST_F(ChangedAmount, ALowerAmountReversesTheDifferenceInEveryLocale) {
  // Amounts must keep their decimal point whatever the locale: 10.00 - 7.30 is sent as 2.70.
  useDecimalComma();
  const Texts sequence{"/transaction CreditCardReversal 2 2.70", kCompletion + "7.30"};
  EXPECT_TRUE(complete("7.30").isApproval());
  EXPECT_EQ(requests(), sequence);
  EXPECT_EQ(recordState(), "2/7.30/2.70/");

  // A declined reversal does not stop the completion, but leaves the reversed amount empty.
  EXPECT_TRUE(complete("7.30", {kDecline}).isApproval());
  EXPECT_EQ(requests(), sequence);
  EXPECT_EQ(recordState(), "2/7.30//");
}

TEST_F(ChangedAmount, AHigherAmountIsSoldToAnAccountThatLivesForThatSale) {
  NVK_EnableLogging(NVK_LOG_TEXT, 0);
  Answer answer{};
  const std::string log = printedBy([&] { answer = complete("12.00", {}, 1); });
  EXPECT_TRUE(answer.text->starts_with("<CreditCardSale ")) << answer;
  EXPECT_TRUE(answer.has("</CreditCardSale>\n\n<CreditCardSaleResponse") && answer.isApproval());
  // The old authorization is reversed last, once the sale has gone through.
  EXPECT_EQ(requests(), (Texts{kCreation, kSale, kDeletion, kFullReversal}));
  EXPECT_EQ(recordState(), "0/12.00/10.00/12.00");
  EXPECT_STREQ(data.PaymentAccountID, "ACCOUNT-1001");

  for (const std::string caption : {"Token", "Token Sale", "Reversal Full"}) {
    EXPECT_TRUE(has(log, caption + " Request:\n<") && has(log, caption + " Response:\n<"));
  }
  EXPECT_FALSE(has(log, "SECRET"));
}

TEST_F(ChangedAmount, NoFailureOnTheWayCostsTheAuthorization) {
  struct Case {
    Texts answers;
    Texts requests;
    std::string state;
    std::string delivered;
  };
  const std::string completed = "<CreditCardAuthorizationCompletionResponse";
  // An account ID of 40 characters is refused like a missing one, and the completion goes out
  // instead.
  const std::string tooLong = "<PaymentAccountID>" + std::string(40, 'A') + "</PaymentAccountID>";
  // Answers go in order to the creation, the sale, the deletion and the reversal. Without a usable
  // account or an answer to the sale, the completion still goes out. An answered sale, even a
  // declined one, rules it out. The authorization is reversed only after both sale and deletion
  // succeed, and not when an approval contains "ERROR:42".
  const std::vector<Case> cases{
      {{kSuccess}, {kCreation, kCompletion + "12.00"}, "2/12.00//", completed},
      {{kSuccess + tooLong}, {kCreation, kCompletion + "12.00"}, "2/12.00//", completed},
      {{kAccount, ""}, {kCreation, kSale, kCompletion + "12.00"}, "2/12.00//", completed},
      {{kAccount, kDecline, kSuccess}, {kCreation, kSale, kDeletion}, "0/12.00//", kDecline},
      {{kAccount, kSuccess, kDecline}, {kCreation, kSale, kDeletion}, "0/12.00//12.00", kSuccess},
      {{kAccount, kSuccess, kSuccess, kDecline},
       {kCreation, kSale, kDeletion, kFullReversal},
       "0/12.00//12.00",
       kSuccess},
      {{kAccount, kSuccess + "<Note>ERROR:42</Note>"},
       {kCreation, kSale, kDeletion},
       "0/12.00//12.00",
       kSuccess}};
  for (const Case& each : cases) {
    SCOPED_TRACE(&each - cases.data());
    EXPECT_TRUE(complete("12.00", each.answers).text->starts_with(each.delivered));
    EXPECT_EQ(requests(), each.requests);
    EXPECT_EQ(recordState(), each.state);
  }
}

TEST_F(ChangedAmount, WithNothingToSettleTheCompletionGoesAlone) {
  // Equal to 10.00 in value though not in text, so nothing is reversed or sold, and the caller's
  // spelling is sent.
  complete("10.0");
  EXPECT_EQ(requests(), Texts{kCompletion + "10.0"});
  // None of these is a usable amount to compare with 10.0, so no difference is settled.
  for (const char* authorized : {"", "0.00", "much", "inf"}) {
    put(data.AuthorizedAmount, authorized);
    run();
    EXPECT_EQ(requests(), Texts{kCompletion + "10.0"}) << authorized;
  }
  // This lower amount would call for a reversal, yet in this mode nothing at all may reach the
  // server.
  complete("7.50", {}, kRequestOnly);
  EXPECT_EQ(requests(), Texts{});
}

}  // namespace
}  // namespace nvk::test

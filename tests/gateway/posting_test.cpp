/*
 * Runs transactions against simulated WorldPay and WorldNet servers and compares the answer given
 * to the callback, the calls that reached each server and the time that passed. The order of the
 * checks matters, because callsTo() and next() take the calls they return: what one check has
 * read, the next no longer sees. A WorldNet run asks for a token first and keeps it for later
 * runs, so the calls to expect depend on the runs before it in the same test.
 */
#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Posting = GatewayTest;

const std::string kAuthenticate = "GET /merchant/api/v1/account/authenticate";
const std::string kReverse = "PATCH /merchant/api/v1/transaction/payments/777/reverse";

Answer noAnswerFrom(const std::string& gateway) {
  return {0, gateway + " Communication ERROR: HTTP Success, but no response returned"};
}

TEST_F(Posting, EveryTypeOfRequestReachesItsGateway) {
  struct Case {
    int type;
    std::string root;
    std::string worldNetCall = {};
  };
  const std::string payments = " /test/merchant/api/v1/transaction/payments";
  server(kWorldPay);
  server(kWorldNet);
  for (const Case& each :
       std::vector<Case>{{0, "Sale", "POST" + payments},
                         {1, "Authorization", "POST" + payments},
                         {2, "AuthorizationCompletion", "PATCH" + payments + "/777/capture"},
                         {3, "Void", "PATCH" + payments + "/777/reverse"},
                         {4, "Return", "POST" + payments + "/777/refunds"},
                         {5, "Credit"},
                         {8, "Reversal", "PATCH" + payments + "/777/reverse"},
                         {9, "Reversal", "PATCH" + payments + "/777/reverse"}}) {
    SCOPED_TRACE(each.type);
    fill(each.type);
    data.TestMode = data.Contactless = 1;
    reader().on("02-40", {ok(kTapOutput)});

    const Answer answer = run(kWorldPay);
    EXPECT_TRUE(answer.isApproval()) << answer;
    EXPECT_TRUE(answer.text->starts_with("<CreditCard" + each.root + "Response ")) << answer;
    EXPECT_EQ(callsTo(kWorldPay), Texts{"POST /cert/transaction"});
    if (each.worldNetCall.empty()) continue;

    const Answer second = run(kWorldNet);
    EXPECT_TRUE(second.isApproval() && second.text->starts_with('{')) << second;
    // The first round also asks for a token, so the transaction's own call is the last one and not
    // the sole one.
    EXPECT_EQ(callsTo(kWorldNet).back(), each.worldNetCall);
  }
}

TEST_F(Posting, TheModeSaysWhatTheCallbackGets) {
  fill(GATEWAY_VOID);
  const std::string request = requestFor(kWorldPay);
  const std::string longAnswer = '<' + std::string(20'000, 'x');
  for (const int mode : {1, 3}) {
    server(kWorldPay).answer(longAnswer);
    EXPECT_EQ(run(mode), (Answer{0, request + "\n\n" + longAnswer}));
    EXPECT_EQ(server(kWorldPay).next().at("body"), request);
  }

  data.StoreOnly = 1;
  EXPECT_EQ(run(kRequestOnly), (Answer{0, request}));
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
}

TEST_F(Posting, AGatewayThatCannotBeReachedOrTrustedIsReportedInTheAnswer) {
  fill(GATEWAY_VOID);
  EXPECT_EQ(run(kWorldPay), noAnswerFrom("WorldPay"));
  EXPECT_EQ(run(kWorldNet),
            (Answer{0, "Could not get a token from WorldNet with the API Key!!!\n"}));

  // Half a document must not pass for an answer: the callback gets the error text and nothing of
  // what arrived.
  server(kWorldPay).answer("<Approved", 200, Server::Manner::kBrokenOff);
  EXPECT_EQ(run(kWorldPay), noAnswerFrom("WorldPay"));
  // Drops the call of the broken-off post, which would otherwise be counted in the check after the
  // CA path is gone.
  callsTo(kWorldPay);

  comm_setCAPath(nullptr);
  EXPECT_EQ(run(kWorldPay), noAnswerFrom("WorldPay"));
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
}

TEST_F(Posting, AnAnswerCountsByItsBodyUpToOneMebibyte) {
  fill(GATEWAY_VOID);
  constexpr size_t kMebibyte = 1024 * 1024;
  for (const size_t size : {kMebibyte, kMebibyte + 1}) {
    // With the leading bracket the bodies have exactly 1,048,576 and 1,048,577 bytes; the first is
    // passed on, the second is reported as no answer.
    const std::string document = '<' + std::string(size - 1, 'x');
    server(kWorldPay).answer(document);
    const Answer expected = size <= kMebibyte ? Answer{0, document} : noAnswerFrom("WorldPay");
    EXPECT_EQ(run(), expected) << size;
  }
}

TEST_F(Posting, WithoutItsSettingsNothingIsSent) {
  fill(GATEWAY_VOID);
  server(kWorldPay);
  for (const auto& [name, which] : {std::pair{"NVK_WORLDNET_URL", kWorldNet},
                                    {"NVK_WORLDPAY_TRANSACTION_URL", kWorldPay},
                                    {"NVK_WORLDPAY_TRANSACTION_XMLNS", kWorldPay}}) {
    // The removals add up: by the third round the URL is missing too, yet the output must still
    // name the XMLNS setting.
    NVK_setSetting(name, nullptr);
    const Answer expected = noAnswerFrom(which == kWorldNet ? "WorldNet" : "WorldPay");
    EXPECT_TRUE(has(printedBy([&, mode = which] { EXPECT_EQ(run(mode), expected); }), name));
  }
  // The namespace is written into the request's root element, so the request cannot be built
  // without it, even when nothing is to be posted.
  EXPECT_EQ(run(kRequestOnly).code, 10);
  EXPECT_EQ(callsTo(kWorldPay), Texts{});
}

TEST_F(Posting, ATokenIsKeptUntilItIsRejected) {
  fill(GATEWAY_VOID);
  server(kWorldNet);
  EXPECT_TRUE(run(kWorldNet).isApproval());
  EXPECT_TRUE(has(server(kWorldNet).next().at("headers"), "Authorization: Basic SECRET\n"));
  EXPECT_TRUE(has(server(kWorldNet).next().at("headers"), "Accept: application/json\n"));
  EXPECT_TRUE(run(kWorldNet).isApproval());
  EXPECT_EQ(callsTo(kWorldNet), Texts{kReverse});

  // From here the kept token is refused: the run posts, is rejected, waits one second, fetches a
  // new token and posts again.
  server(kWorldNet).command("expire");
  EXPECT_EQ(durationOf([&] { EXPECT_TRUE(run(kWorldNet).isApproval()); }), 1s);
  EXPECT_EQ(callsTo(kWorldNet), (Texts{kReverse, kAuthenticate, kReverse}));
}

TEST_F(Posting, ATokenIsNotUsedForAnotherMerchantOrEnvironment) {
  fill(GATEWAY_VOID);
  server(kWorldNet);
  run(kWorldNet);
  callsTo(kWorldNet);

  // A kept token belongs to one AccountToken and one environment, so changing either makes the
  // next run authenticate again.
  put(data.AccountToken, "OTHER");
  run(kWorldNet);
  EXPECT_EQ(callsTo(kWorldNet), (Texts{kAuthenticate, kReverse}));
  data.TestMode = 1;
  run(kWorldNet);
  EXPECT_EQ(callsTo(kWorldNet).front(), "GET /test/merchant/api/v1/account/authenticate");
}

TEST_F(Posting, TenRejectedTokensEndTheAttempts) {
  fill(GATEWAY_VOID);
  const std::string rejection = R"({"errorCode":"X_401_004"})";
  for (int attempt = 0; attempt < 10; ++attempt) {
    server(kWorldNet).answer(R"({"token":")" + std::string(100, 't') + R"(","x":1})");
    server(kWorldNet).answer(rejection, 401);
  }
  // Ten rounds of token and post make 20 calls. The one-second pause lies between rounds, hence 9
  // s and not 10, and the last rejection goes to the callback.
  EXPECT_EQ(durationOf([&] { EXPECT_EQ(run(kWorldNet), (Answer{0, rejection})); }), 9s);
  EXPECT_EQ(callsTo(kWorldNet).size(), 20U);
}

TEST_F(Posting, ATokenAndItsRejectionAreKnownByTheirMembersAloneWhateverTheirSpacing) {
  fill(GATEWAY_VOID);
  const std::string token = "{ \"token\" : \"" + std::string(100, 't') + "\" }";
  // The rejection code stands inside a nested note here, so this counts as an answer: no pause and
  // no second token.
  const std::string echo = R"({"transactionResult":{"approvalCode":"OK1","note":"X_401_004"}})";
  server(kWorldNet).answer(token);
  server(kWorldNet).answer(echo, 201);
  EXPECT_EQ(durationOf([&] { EXPECT_EQ(run(kWorldNet), (Answer{0, echo})); }), 0s);
  EXPECT_EQ(callsTo(kWorldNet), (Texts{kAuthenticate, kReverse}));

  // The token from the first half is still kept, so this run starts with the post. The spaces and
  // the tab around the colon must not hide the rejection.
  server(kWorldNet).answer("{ \"errorCode\" :\t\"X_401_004\" }", 401);
  EXPECT_EQ(durationOf([&] { EXPECT_TRUE(run(kWorldNet).isApproval()); }), 1s);
  EXPECT_EQ(callsTo(kWorldNet), (Texts{kReverse, kAuthenticate, kReverse}));
}

TEST_F(Posting, AnUnusableTokenIsNotShown) {
  fill(GATEWAY_VOID);
  const auto withToken = [](size_t size) {
    return "{\"token\":\"" + std::string(size, 't') + "\",";
  };
  // The text before the token has 10 characters, so cutting at 110 keeps all 100 of its letters
  // and loses the closing quote.
  for (const std::string& answer :
       {withToken(99), withToken(512), withToken(100).substr(0, 110), std::string{"{\"token\":"}}) {
    server(kWorldNet).answer(answer);
    EXPECT_TRUE(run(kWorldNet).has("Could not get a token"));
    EXPECT_EQ(callsTo(kWorldNet), Texts{kAuthenticate});
  }
}

}  // namespace
}  // namespace nvk::test

// How long a sale waits for its gateway, as gateway.h gives it: 10 seconds for the look that
// decides whether to store, 20 for each post.

#include "tests/gateway/gateway_test.h"

namespace nvk::test {
namespace {

using GatewayWaits = GatewayTest;

/// The card comes a second after the start.
constexpr Millis kTap = 1s;

TEST_F(GatewayWaits, AGatewayThatStaysSilentIsGivenUpAtItsLimit) {
  const struct {
    int storeIfOffline;
    Millis limit;
    Texts calls;
    bool answered;
  } cases[] = {{1, 10s, {"HEAD /transaction"}, false}, {0, 20s, {"POST /transaction"}, true}};
  // A held answer stays held until the stand-in ends.
  for (const auto& [storeIfOffline, limit, calls, answered] : cases) {
    SCOPED_TRACE(limit.count());
    data.StoreIfOffline = storeIfOffline;
    tap();
    server(kWorldPay).answer("", 200, Server::Manner::kHeld);
    // The transfer's limit runs in real time, which the test's clock only follows.
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(start(), 0);
    const std::optional<Answer> answer = finalAnswer();
    const auto took = std::chrono::steady_clock::now() - began;
    EXPECT_GE(took, limit);
    EXPECT_LT(took, kTap + limit + 2s);
    EXPECT_EQ(callsTo(kWorldPay), calls);
    // Stored for later, or reported as a post without an answer.
    EXPECT_EQ(answer.has_value(), answered);
    if (answer) {
      EXPECT_TRUE(answer->has("Communication ERROR")) << *answer;
    }
  }
}

}  // namespace
}  // namespace nvk::test

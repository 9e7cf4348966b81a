// Clients, the link to the daemon, and events.

#include <mqueue.h>

#include <condition_variable>
#include <csignal>
#include <deque>
#include <mutex>
#include <utility>

#include "tests/picc/picc_test.h"

namespace wend::test {
namespace {

using Clients = PiccTest;

std::mutex callsMutex;
std::condition_variable called;
std::deque<std::string> calls;

void note(const std::string& call) {
  const std::lock_guard lock{callsMutex};
  calls.push_back(call);
  called.notify_one();
}

std::string nextCall() {
  std::unique_lock lock{callsMutex};
  if (!called.wait_for(lock, std::chrono::minutes{1}, [] { return !calls.empty(); })) return "none";
  const std::string call = calls.front();
  calls.pop_front();
  return call;
}

void onPoll(UInt32 event) { note(PICC_EventString(event)); }

TEST_F(Clients, EventsReachTheirCallbacks) {
  script("event=10002 event=10003 event=10000 " + reply(0x10002));
  ASSERT_EQ(PICC_StartPolling(client, 5, onPoll), 0U);
  EXPECT_EQ(nextCall(), "EVENT_PICC_POLL_COMPLETE");

  script(reply(0x1000E) + " event=10001");
  ASSERT_EQ(PICC_RemoveCard(client, [](Status status) { note("removed " + le(status, 1)); }), 0U);
  EXPECT_EQ(nextCall(), "removed 00");

  script(reply(0x10021) + " event=10004");
  ASSERT_EQ(PICC_StartPrePollCard(client, [] { note("approaching"); }), 0U);
  EXPECT_EQ(nextCall(), "approaching");
}

TEST_F(Clients, ACallbackMayFetchTheResultAndFreeTheClient) {
  static PICC_Client* polling;
  polling = std::exchange(client, nullptr);
  static std::mutex started;
  std::unique_lock starting{started};

  script("event=10000 " + reply(0x10002));
  script(reply(0x10004, "00000000 01 02 CAFE"));
  EXPECT_EQ(PICC_StartPolling(polling, 5,
                              [](UInt32) {
                                PICCD_PollInfo card{};
                                PICC_GetPollResult(polling, &card);
                                const std::lock_guard lock{started};
                                PICC_Free(polling);
                                note(hex(card.cardId, card.cardIdLen));
                              }),
            0U);
  starting.unlock();
  EXPECT_EQ(nextCall(), "CAFE");
}

TEST_F(Clients, EventsOutliveAnotherClient) {
  PICC_Client* other = nullptr;
  ASSERT_EQ(PICC_New(&other), 0U);
  EXPECT_TRUE(queueExists(clientQueue(1)));
  PICC_Free(other);

  script(reply(0x10002) + " event=10000");
  ASSERT_EQ(PICC_StartPolling(client, 5, onPoll), 0U);
  EXPECT_EQ(nextCall(), "EVENT_PICC_POLL_COMPLETE");
}

TEST_F(Clients, PrePollsShareOneConfigurationClient) {
  for (int i = 0; i < 3; ++i) {
    script(reply(0x10021));
    EXPECT_EQ(PICC_StartPrePollCard(client, [] {}), 0U);
  }
  EXPECT_EQ(configClients, 1);
}

TEST_F(Clients, WithoutADaemonThereIsNoClient) {
  stopDaemon();
  PICC_Client* other = client;
  EXPECT_EQ(PICC_New(&other), 0x40001U);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(logged(),
            Texts{"Could not open Daemon command Q /piccdCmdQ (No such file or directory)"});
}

TEST_F(Clients, AReplyOfTheWrongSizeIsRefused) {
  for (const int size : {535, 537}) {
    script(padded(reply(0x10001), size));
    EXPECT_EQ(PICC_SetMode(client, 0), 0x40002U);
    EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: Incorrect size for a PICC Response: " +
                              std::to_string(size)});
  }
}

TEST_F(Clients, ASendThatFailsWaitsForNoReply) {
  nextSendError = EBADF;
  EXPECT_EQ(PICC_EnableCardSim(client), 0x40001U);
  EXPECT_EQ(logged(), (Texts{"PICC_SendAndReceiveMsg: Err sending request to PICC Daemon: 9",
                             "PICC_EnableCardSim: Err"}));
}

/// Waits until the client's reply queue holds that many messages.
bool awaitWaitingReplies(const std::string& queueName, long count) {
  const mqd_t queue = mq_open(queueName.c_str(), O_RDONLY);
  mq_attr attributes{};
  bool reached = false;
  for (int tries = 0; tries < 100'000 && !reached && mq_getattr(queue, &attributes) == 0; ++tries) {
    reached = attributes.mq_curmsgs == count;
    if (!reached) usleep(100);
  }
  mq_close(queue);
  return reached;
}

TEST_F(Clients, AReplyTooManyShiftsNoLaterAnswer) {
  const auto apduReply = [](const std::string& data) {
    return reply(0x10007, padded(data, 512) + le(unhex(data).size(), 2));
  };
  Storage first{8, "00A4"}, second{8, "00B0"};
  script(apduReply("9000") + " " + apduReply("6A82"));
  ASSERT_EQ(PICC_ApduExchange(client, &first), 0U);
  EXPECT_EQ(first.content(), "9000");
  ASSERT_TRUE(awaitWaitingReplies(clientQueue(0), 1));

  script(apduReply("CAFE9000"));
  EXPECT_EQ(PICC_ApduExchange(client, &second), 0U);
  EXPECT_EQ(second.content(), "CAFE9000");
  EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: Dropped a reply that came after its request "
                            "had been answered: PICCD_RSP_APDU_EXCHANGE"});
}

TEST_F(Clients, SignalsInterruptNothing) {
  static std::atomic<int> signals;
  struct sigaction withoutRestart {};
  withoutRestart.sa_handler = [](int) { ++signals; };
  sigaction(SIGUSR1, &withoutRestart, nullptr);

  nextSendError = EINTR;
  script("signal " + reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 0), 0U);
  EXPECT_EQ(logged(), Texts{});
  EXPECT_EQ(signals, 1);
}

}  // namespace
}  // namespace wend::test

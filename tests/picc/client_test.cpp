// Clients, the link to the daemon, and events.

#include <mqueue.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

#include "services/picc/platform/platform.h"
#include "tests/picc/picc_test.h"

namespace wend::test {
namespace {

using Clients = PiccTest;

// Callbacks note their calls while the test waits in nextCall on its own thread, so calls is read
// and changed only under this mutex.
std::mutex callsMutex;
std::condition_variable called;
std::deque<std::string> calls;

void note(const std::string& call) {
  const std::lock_guard lock{callsMutex};
  calls.push_back(call);
  called.notify_one();
}

// Gives the oldest noted call and removes it, so successive calls follow the order in which the
// callbacks ran. After a minute without one it gives "none", which makes the caller's comparison
// fail instead of hanging the test.
std::string nextCall() {
  std::unique_lock lock{callsMutex};
  if (!called.wait_for(lock, std::chrono::minutes{1}, [] { return !calls.empty(); })) return "none";
  const std::string call = calls.front();
  calls.pop_front();
  return call;
}

void onPoll(UInt32 event) { note(PICC_EventString(event)); }

TEST_F(Clients, EventsReachTheirCallbacks) {
  // Events 10002 and 10003 must leave no note: had either reached onPoll, its name would stand in
  // the queue ahead of EVENT_PICC_POLL_COMPLETE and nextCall would give it first.
  script("event=10002 event=10003 event=10000 " + reply(0x10002));
  ASSERT_EQ(PICC_StartPolling(client, 5, onPoll), 0U);
  EXPECT_EQ(nextCall(), "EVENT_PICC_POLL_COMPLETE");

  script(reply(0x1000E) + " event=10001");
  // The note holds the lowest byte of the status in hexadecimal, so a status of 0 reads "removed
  // 00".
  ASSERT_EQ(PICC_RemoveCard(client, [](Status status) { note("removed " + le(status, 1)); }), 0U);
  EXPECT_EQ(nextCall(), "removed 00");

  script(reply(0x10021) + " event=10004");
  ASSERT_EQ(PICC_StartPrePollCard(client, [] { note("approaching"); }), 0U);
  EXPECT_EQ(nextCall(), "approaching");
}

TEST_F(Clients, ACallbackMayFetchTheResultAndFreeTheClient) {
  static PICC_Client* polling;
  // The callback is a plain function pointer and can capture nothing, so it finds the client
  // through a static. Taking the client out of the fixture leaves null for TearDown to free, so
  // the callback's PICC_Free is the one that ends it.
  polling = std::exchange(client, nullptr);
  static std::mutex started;
  // Held until PICC_StartPolling has returned. The callback may run before that, and without this
  // lock it could free the client while the call that started it is still using it.
  std::unique_lock starting{started};

  script("event=10000 " + reply(0x10002));
  // This second line answers the request that PICC_GetPollResult sends from inside the callback.
  // cardIdLen has to come out as 2 for the note to read CAFE.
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

TEST_F(Clients, AStopEndsTheEventsWhateverItsAnswerAndARefusalChangesNothing) {
  // A handler of the test's own, for an event that the library ignores: once it has run, every
  // event raised before has been delivered.
  CEvent* events = nullptr;
  ASSERT_EQ(CEvent_New(&events), 0U);
  UInt32 handle = 0;
  ASSERT_EQ(CEvent_RegisterForEvents(
                events, EVENT_PICC_MAX, EVENT_PICC_MAX, [](UInt32) { note("the rest delivered"); },
                &handle),
            0U);

  script(reply(0x10002));
  ASSERT_EQ(PICC_StartPolling(client, 5, onPoll), 0U);
  PICCD_PollInfo result{};
  // A value that no call here sets, so that the check after the two refused calls shows that they
  // left the result untouched.
  result.status = 0x1234;
  EXPECT_EQ(PICC_GetPollResult(client, nullptr), 3U);
  EXPECT_EQ(PICC_GetPollResult(nullptr, &result), 3U);
  EXPECT_EQ(result.status, 0x1234U);
  // The refused calls must not have ended the poll's events either, so this one still has to reach
  // onPoll.
  raiseEvent(EVENT_PICC_POLL_COMPLETE);
  EXPECT_EQ(nextCall(), "EVENT_PICC_POLL_COMPLETE");

  // 0x10004 answers a different request, so PICC_StopPolling reports 0x40002. The callback has to
  // be gone all the same.
  script(reply(0x10004));
  EXPECT_EQ(PICC_StopPolling(client), 0x40002U);
  raiseEvent(EVENT_PICC_POLL_COMPLETE);
  // Raised after the completion event on the same queue. If onPoll were still registered, its note
  // would come first and nextCall would give EVENT_PICC_POLL_COMPLETE instead of this handler's
  // text.
  raiseEvent(EVENT_PICC_MAX);
  EXPECT_EQ(nextCall(), "the rest delivered");

  CEvent_UnregisterEventHandler(events, handle);
  CEvent_Free(events);
}

TEST_F(Clients, EachOfTheThreeEndsTheEventsWhateverTheAnswer) {
  CEvent* events = nullptr;
  ASSERT_EQ(CEvent_New(&events), 0U);
  UInt32 handle = 0;
  ASSERT_EQ(CEvent_RegisterForEvents(
                events, EVENT_PICC_MAX, EVENT_PICC_MAX, [](UInt32) { note("the rest delivered"); },
                &handle),
            0U);

  PICCD_PollInfo result{};
  UInt8 type = 0, length = 0, id[16] = {};
  const std::vector<std::function<Status()>> ends{
      [&] { return PICC_StopPolling(client); }, [&] { return PICC_GetPollResult(client, &result); },
      [&] { return PICC_GetCurrentCardInfo(client, &type, &length, id); }};
  // Polling starts afresh in each round, because the call under test in the round before has
  // already ended the events. The marker event then shows, as in the test above, that the
  // completion event was passed over.
  for (const auto& end : ends) {
    script(reply(0x10002));
    ASSERT_EQ(PICC_StartPolling(client, 5, onPoll), 0U);
    script(reply(0x10001));  // An answer of the wrong type.
    EXPECT_EQ(end(), 0x40002U);
    raiseEvent(EVENT_PICC_POLL_COMPLETE);
    raiseEvent(EVENT_PICC_MAX);
    EXPECT_EQ(nextCall(), "the rest delivered");
  }

  CEvent_UnregisterEventHandler(events, handle);
  CEvent_Free(events);
}

TEST_F(Clients, EventsOutliveAnotherClient) {
  PICC_Client* other = nullptr;
  ASSERT_EQ(PICC_New(&other), 0U);
  EXPECT_TRUE(queueExists(clientQueue(1)));
  // Freeing the second client must not take down the event delivery that the first one in the same
  // process still depends on.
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
  // CFG_New counts its calls in configClients, and this test does not reset the count. The 1
  // therefore also covers a configuration client that an earlier test in the same process caused
  // to be made.
  EXPECT_EQ(configClients, 1);
}

TEST_F(Clients, WithoutADaemonThereIsNoClient) {
  stopDaemon();
  // Starts as a valid pointer, so that the null found below proves that a failing PICC_New writes
  // to its argument.
  PICC_Client* other = client;
  EXPECT_EQ(PICC_New(&other), 0x40001U);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(logged(),
            Texts{"Could not open Daemon command Q /piccdCmdQ (No such file or directory)"});
}

TEST_F(Clients, AReplyOfTheWrongSizeIsRefused) {
  // One byte less and one more than a whole reply, which has 4 bytes of type, 4 of status and 528
  // of body: 536.
  for (const int size : {535, 537}) {
    script(padded(reply(0x10001), size));
    EXPECT_EQ(PICC_SetMode(client, 0), 0x40002U);
    EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: Incorrect size for a PICC Response: " +
                              std::to_string(size)});
  }
}

TEST_F(Clients, ASendThatFailsWaitsForNoReply) {
  // The next send fails with this error, whose number, 9, appears in the log. Nothing is scripted
  // for the daemon, so a client that went on to wait would find no answer and log something else.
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
  // At least ten seconds in all: 100,000 tries with 100 microseconds between them. If the queue
  // could not be opened, mq_getattr fails at once and the result is false.
  for (int tries = 0; tries < 100'000 && !reached && mq_getattr(queue, &attributes) == 0; ++tries) {
    reached = attributes.mq_curmsgs == count;
    if (!reached) usleep(100);
  }
  mq_close(queue);
  return reached;
}

TEST_F(Clients, AReplyTooManyShiftsNoLaterAnswer) {
  const auto apduReply = [](const std::string& data) {
    // The data fills 512 bytes and its true length follows in two, lowest byte first: "9000" is
    // two bytes, so "0200" comes after the padding.
    return reply(0x10007, padded(data, 512) + le(unhex(data).size(), 2));
  };
  Storage first{8, "00A4"}, second{8, "00B0"};
  // Two replies to one request. The exchange takes the first, and 6A82 stays behind in the
  // client's queue.
  script(apduReply("9000") + " " + apduReply("6A82"));
  ASSERT_EQ(PICC_ApduExchange(client, &first), 0U);
  EXPECT_EQ(first.content(), "9000");
  // The surplus reply has to be in the queue before the next request goes out, since the client
  // clears the queue just before it sends. If it came later, the drop and its log line would not
  // be certain.
  ASSERT_TRUE(awaitWaitingReplies(clientQueue(0), 1));

  script(apduReply("CAFE9000"));
  EXPECT_EQ(PICC_ApduExchange(client, &second), 0U);
  EXPECT_EQ(second.content(), "CAFE9000");
  EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: Replies dropped that came after their "
                            "requests had been answered: 1, the last PICCD_RSP_APDU_EXCHANGE"});
}

TEST_F(Clients, EveryReplyThatWaitsIsDroppedHoweverSlowTheLog) {
  const auto variable = [](int value) { return reply(0x10015, le(value, 4)); };
  const mqd_t replies = mq_open(clientQueue(0).c_str(), O_WRONLY);
  for (int stale = 1; stale <= 9; ++stale) {
    // The stale replies carry the values 1 to 9 and the real one 42, so a stale reply taken as the
    // answer would show in the value.
    const std::vector<uint8_t> answer = unhex(variable(stale));
    ASSERT_EQ(mq_send(replies, reinterpret_cast<const char*>(answer.data()), answer.size(), 0), 0);
  }
  mq_close(replies);
  // From here a log line takes at least 1.5 milliseconds. All nine replies must still be dropped
  // before the request goes out, and a single line reports them.
  logMicroseconds = 1500;

  script(variable(42));
  int value = 0;
  EXPECT_EQ(PICC_GetVariable(client, 3, &value), 0U);
  EXPECT_EQ(value, 42);
  EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: Replies dropped that came after their "
                            "requests had been answered: 9, the last PICCD_RSP_GET_VARIABLE"});
  // The delay is shared by the whole process, so it would slow the log of later tests if it
  // stayed.
  logMicroseconds = 0;
}

TEST_F(Clients, ADaemonThatKeepsTheReplyQueueFullHoldsNoRequest) {
  // Each of them fills the client's queue again as soon as there is room, for a few seconds.
  constexpr auto kFlood = std::chrono::seconds{5};
  const std::vector<uint8_t> extra = unhex(reply(0x10025));
  std::atomic<bool> flooding = true;
  std::atomic<int> overAtItsEnd = 0;
  const auto flood = [&] {
    const mqd_t queue = mq_open(clientQueue(0).c_str(), O_WRONLY);
    const auto end = std::chrono::steady_clock::now() + kFlood;
    while (flooding && std::chrono::steady_clock::now() < end) {
      // The limit is a point in time on the system clock, at most a second ahead. A flooder that
      // finds the queue full therefore wakes up often enough to notice that the flood was stopped.
      const timespec soon{time(nullptr) + 1, 0};
      mq_timedsend(queue, reinterpret_cast<const char*>(extra.data()), extra.size(), 0, &soon);
    }
    // Still flooding here means that this thread ran out its five seconds and was not stopped by
    // the test.
    if (flooding) ++overAtItsEnd;
    mq_close(queue);
  };
  std::vector<std::thread> flooders;
  for (int i = 0; i < 3; ++i) flooders.emplace_back(flood);
  // The queue holds ten messages, so the request meets a full queue from the start.
  ASSERT_TRUE(awaitWaitingReplies(clientQueue(0), 10));

  script("");  // The daemon takes the request and leaves the answer to the flood.
  auto call = std::async(std::launch::async, [&] { return PICC_SetMode(client, 7); });
  EXPECT_EQ(received(), request(1, "07"));
  // The daemon has the request by now. That no flooder has run out its time shows that the request
  // went out during the flood and did not wait for its end.
  EXPECT_EQ(overAtItsEnd, 0);
  flooding = false;
  for (std::thread& flooder : flooders) flooder.join();
  // With no scripted answer, the client takes one of the flood's messages, whose type 0x10025 does
  // not belong to PICC_SetMode. The ten in the log are one full queue: the client drops that many
  // and then sends, however fast the queue fills again.
  EXPECT_EQ(call.get(), 0x40002U);
  const Texts lines = logged();
  EXPECT_EQ(lines,
            (Texts{"PICC_SendAndReceiveMsg: Replies dropped that came after their "
                   "requests had been answered: 10, the last PICCD_UNKNOWN_MSG_TYPE",
                   "PICC_SetMode: Incorrect message response type: PICCD_UNKNOWN_MSG_TYPE"}));
}

TEST_F(Clients, ARequestReachesTheDaemonThatOwnsTheQueueNow) {
  // The daemon answers and then starts again with a new queue under the same name. A client that
  // kept the old queue open would send the next request where nobody reads it.
  script(reply(0x10001) + " restart");
  ASSERT_EQ(PICC_SetMode(client, 1), 0U);
  EXPECT_EQ(received(), request(1, "01"));
  // Waits until the new daemon has made its queue, because a request sent before that would find
  // none.
  ASSERT_EQ(received(), "ready");
  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 2), 0U);
  EXPECT_EQ(received(), request(1, "02"));

  // The daemon that took it goes before it answers.
  script("restart");
  EXPECT_EQ(PICC_SetMode(client, 3), 0x40001U);
  EXPECT_EQ(received(), request(1, "03"));
  ASSERT_EQ(received(), "ready");
  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 4), 0U);
  // Having lost an answer, the client has moved from queue 0 to queue 1. Since request() always
  // names queue 0, only the sender is compared here.
  EXPECT_EQ(sender(received()), clientQueue(1));
  EXPECT_EQ(logged(),
            Texts{"PICC_SendAndReceiveMsg: The PICC Daemon went away before it answered"});

  stopDaemon();
  EXPECT_EQ(PICC_SetMode(client, 5), 0x40001U);
  EXPECT_EQ(logged(),
            Texts{"Could not open Daemon command Q /piccdCmdQ (No such file or directory)"});
}

TEST_F(Clients, ARequestWaitsForASlowDaemon) {
  script("");  // The daemon takes the request, and answers it only after several slices.
  auto call = std::async(std::launch::async, [&] { return PICC_SetMode(client, 1); });
  EXPECT_EQ(received(), request(1, "01"));
  // The call must still be waiting after 450 milliseconds. The test then puts the answer into the
  // client's queue itself, in place of the daemon.
  EXPECT_EQ(call.wait_for(std::chrono::milliseconds{450}), std::future_status::timeout);
  const mqd_t replies = mq_open(clientQueue(0).c_str(), O_WRONLY);
  const std::vector<uint8_t> answer = unhex(reply(0x10001));
  ASSERT_EQ(mq_send(replies, reinterpret_cast<const char*>(answer.data()), answer.size(), 0), 0);
  mq_close(replies);
  EXPECT_EQ(call.get(), 0U);
  EXPECT_EQ(logged(), Texts{});
}

/// Sends a message to a queue as a daemon would; false when there is no queue of that name.
bool sendTo(const std::string& queueName, const std::string& message) {
  // Without blocking, so that a full queue gives false and does not hold up the test.
  const mqd_t queue = mq_open(queueName.c_str(), O_WRONLY | O_NONBLOCK);
  if (queue == -1) return false;
  const std::vector<uint8_t> bytes = unhex(message);
  const bool sent =
      mq_send(queue, reinterpret_cast<const char*>(bytes.data()), bytes.size(), 0) == 0;
  mq_close(queue);
  return sent;
}

TEST_F(Clients, ARequestThatTheDaemonNeverAnswersEndsAndLetsTheOthersGo) {
  // The daemon that took it was killed; the one that follows serves the same queue.
  constexpr auto kBound = std::chrono::seconds{10};
  PICC_Client* other = nullptr;
  ASSERT_EQ(PICC_New(&other), 0U);
  // The daemon takes the first request and never answers it. The reply scripted further down
  // belongs to the second client, whose call has to succeed once the first has ended.
  script("");
  const auto start = std::chrono::steady_clock::now();
  auto first = std::async(std::launch::async, [&] { return PICC_SetMode(client, 1); });
  EXPECT_EQ(received(), request(1, "01"));
  script(reply(0x10001));
  auto second = std::async(std::launch::async, [&] { return PICC_SetMode(other, 2); });

  // Waits 30 seconds, far beyond the bound, so that a call that never ends fails the test here.
  // The checks that follow hold the real time to between 10 and 15 seconds.
  ASSERT_EQ(first.wait_for(kBound + std::chrono::seconds{20}), std::future_status::ready);
  EXPECT_EQ(first.get(), 0x40001U);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, kBound);
  EXPECT_LT(waited, kBound + std::chrono::seconds{5});
  EXPECT_EQ(second.get(), 0U);
  EXPECT_EQ(sender(received()), clientQueue(1));
  EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: The PICC Daemon did not answer in time"});

  // Its answer comes late, to the queue that the client gave up, and the next request has its own.
  EXPECT_TRUE(sendTo(clientQueue(0), reply(0x10001, "", 0x40005)));
  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 3), 0U);
  // Queue 1 belongs to the other client, so the replacement for queue 0 gets the number 2.
  EXPECT_EQ(sender(received()), clientQueue(2));
  PICC_Free(other);
}

TEST_F(Clients, ARequestThatGivesTheDaemonTimeWaitsThatMuchLonger) {
  // Half a second each: a poll's seconds are whole, so it is given one.
  constexpr UInt32 kHalfASecondOfEtus = 52'969;
  Storage frame{8, "26"};
  UInt32 bits = 0;
  const struct {
    std::function<Status()> call;
    UInt32 replyType;
  } cases[] = {
      {[&] { return PICC_CommandExchange(client, &frame, 1, 2, kHalfASecondOfEtus, &bits); },
       0x10006},
      {[&] { return PICC_StartPolling(client, 1, [](UInt32) {}); }, 0x10002},
  };
  for (const auto& [call, replyType] : cases) {
    // The pause of 10.3 seconds exceeds the 10 seconds that an ordinary request waits, but stays
    // below the 10.5 that the exchange allows. Without the added time both calls would end with an
    // error.
    script("pause=10300 " + reply(replyType));
    EXPECT_EQ(call(), 0U) << std::hex << replyType;
    received();
  }
  EXPECT_EQ(logged(), Texts{});
}

TEST_F(Clients, AnAnswerThatComesSoonAfterTheDaemonWentIsTaken) {
  const std::string debited = reply(0x1000B, padded("", 12) + padded("0A000000", 512) + "04");
  // The daemon goes first and its answer follows 150 milliseconds later, within the second that
  // the client still waits once it sees the daemon gone.
  script("leave pause=150 " + debited);
  EXPECT_EQ(PICC_MifareDebit(client, 4, 5, 10), 0U);
  // The amount 10 travels as four bytes, lowest first: 0A000000.
  EXPECT_EQ(received(), request(11, padded("0000 04 05", 12) + padded("0A000000", 512) + "04"));
  ASSERT_EQ(received(), "ready");
  EXPECT_EQ(logged(), Texts{});

  // The next request is answered on the same queue, with its own answer.
  script(reply(0x10001, "", 0x40005));
  EXPECT_EQ(PICC_SetMode(client, 1), 0x40005U);
  // The answer did arrive, so the client had no reason to give up its queue and stays on number 0.
  EXPECT_EQ(sender(received()), clientQueue(0));
}

TEST_F(Clients, AnAnswerThatComesLongAfterTheDaemonWentIsLost) {
  // The request waits a second for it, and then gives up the queue where it would come.
  constexpr auto kWait = std::chrono::seconds{1};
  const std::string debited = reply(0x1000B, padded("", 12) + padded("0A000000", 512) + "04");
  // Three seconds is past the one that the client waits. The upper limit checked below, 2.5
  // seconds, is less than the pause, so a call that held out for the answer would fail there.
  script("leave pause=3000 " + debited);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(PICC_MifareDebit(client, 4, 5, 10), 0x40001U);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, kWait);
  EXPECT_LT(waited, kWait + std::chrono::milliseconds{1500});
  EXPECT_EQ(logged(),
            Texts{"PICC_SendAndReceiveMsg: The PICC Daemon went away before it answered"});
  received();
  ASSERT_EQ(received(), "ready");

  script(reply(0x10001, "", 0x40005));
  EXPECT_EQ(PICC_SetMode(client, 1), 0x40005U);
  // The late debit answer went to queue 0 or nowhere. From queue 1 the next request can read only
  // its own, which the status 0x40005 confirms.
  EXPECT_EQ(sender(received()), clientQueue(1));
}

TEST_F(Clients, AnAnswerThatCameBeforeTheDaemonWentIsTaken) {
  script(reply(0x10001, "", 0x40005) + " restart");
  // Runs in place of the client's first waiting receive, which then reports a timeout. Reading the
  // request and "ready" here makes sure that the answer is already queued and the daemon already
  // replaced when the client looks again. It must therefore check its queue once more before it
  // reports the daemon gone.
  inPlaceOfAWait = [&] {
    EXPECT_EQ(received(), request(1, "01"));
    EXPECT_EQ(received(), "ready");
  };
  EXPECT_EQ(PICC_SetMode(client, 1), 0x40005U);
  EXPECT_EQ(logged(), Texts{"PICC_SetMode - Service failed: PICC-Card Not Found"});
}

TEST_F(Clients, ARequestThatTheFullQueueOfAGoneDaemonHoldsEnds) {
  // Requests of other processes fill the daemon's queue while it waits to answer the first.
  const mqd_t daemon = mq_open(std::getenv("TEST_DAEMON_QUEUE"), O_WRONLY | O_NONBLOCK);
  // As long as a real request: 4 bytes of type, 16 of queue name and 528 of body make 548.
  const std::vector<uint8_t> other = unhex(padded("01000000", 548));
  const auto sendOther = [&] {
    return mq_send(daemon, reinterpret_cast<const char*>(other.data()), other.size(), 0);
  };
  ASSERT_EQ(sendOther(), 0);
  EXPECT_EQ(received(), "0 " + hex(other));
  // The daemon has taken the first request and is waiting for its script, so these ten stay in its
  // queue and fill it.
  for (int i = 0; i < 10; ++i) ASSERT_EQ(sendOther(), 0);

  sends = 0;
  auto call = std::async(std::launch::async, [&] { return PICC_SetMode(client, 1); });
  // The counter rises just before the real send, so a value above 0 means that the request is at
  // the full queue. Restarting the daemon earlier would let the request go straight to the new
  // queue.
  for (int tries = 0; tries < 100'000 && sends == 0; ++tries) usleep(100);
  script("restart");
  EXPECT_EQ(received(), "ready");
  ASSERT_EQ(call.wait_for(std::chrono::seconds{10}), std::future_status::ready);
  EXPECT_EQ(call.get(), 0x40001U);
  EXPECT_EQ(logged(),
            Texts{"PICC_SendAndReceiveMsg: The PICC Daemon went away before it took the request"});

  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 2), 0U);
  EXPECT_EQ(received(), request(1, "02"));
  mq_close(daemon);
}

TEST_F(Clients, ARequestWhoseReplyQueueGoesWhileItWaitsToGoOutIsNotSent) {
  const mqd_t daemon = mq_open(std::getenv("TEST_DAEMON_QUEUE"), O_WRONLY | O_NONBLOCK);
  const std::vector<uint8_t> other = unhex(padded("01000000", 548));
  const auto sendOther = [&] {
    return mq_send(daemon, reinterpret_cast<const char*>(other.data()), other.size(), 0);
  };
  ASSERT_EQ(sendOther(), 0);
  EXPECT_EQ(received(), "0 " + hex(other));
  for (int i = 0; i < 10; ++i) ASSERT_EQ(sendOther(), 0);

  sends = 0;
  auto call = std::async(std::launch::async, [&] { return PICC_SetMode(client, 1); });
  for (int tries = 0; tries < 100'000 && sends == 0; ++tries) usleep(100);
  // The request is still waiting for room in the daemon's queue. If it went out now, the daemon
  // would have nowhere to send its answer, so the client has to withdraw it.
  ASSERT_EQ(mq_unlink(clientQueue(0).c_str()), 0);
  ASSERT_EQ(call.wait_for(std::chrono::seconds{10}), std::future_status::ready);
  EXPECT_EQ(call.get(), 0x40001U);
  EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: The client's reply queue was removed before "
                            "the request went out"});
  mq_attr attributes{};
  ASSERT_EQ(mq_getattr(daemon, &attributes), 0);
  // The queue stayed full throughout: the call ended without the daemon making room, and the
  // request never got in.
  EXPECT_EQ(attributes.mq_curmsgs, 10);

  // The daemon starts again, which leaves the other requests behind.
  script("restart");
  EXPECT_EQ(received(), "ready");
  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 2), 0U);
  EXPECT_EQ(sender(received()), clientQueue(1));
  mq_close(daemon);
}

/// Has another user make a queue of that name, as the daemon makes its own, and leave it.
void makeQueueAsAnotherUser(const char* name) {
  constexpr uid_t kAnotherUser = 65534;
  constexpr mode_t kWritableByAll = 0622;
  mq_attr attributes{};
  attributes.mq_maxmsg = 10;
  attributes.mq_msgsize = 548;
  // Changing the user cannot be undone, so a child does it. The queue outlives the child, because
  // a message queue stays until it is unlinked.
  const pid_t child = fork();
  if (child == 0) {
    const bool made = setuid(kAnotherUser) == 0 &&
                      mq_open(name, O_RDONLY | O_CREAT | O_EXCL, kWritableByAll, &attributes) != -1;
    _exit(made ? 0 : 1);
  }
  int status = -1;
  waitpid(child, &status, 0);
  ASSERT_EQ(status, 0);
}

TEST_F(Clients, AQueueOfAnotherUserByTheDaemonsNameGetsNoRequest) {
  if (geteuid() != 0) GTEST_SKIP() << "Only root can be another user";
  stopDaemon();
  const char* const daemonQueue = std::getenv("TEST_DAEMON_QUEUE");
  makeQueueAsAnotherUser(daemonQueue);

  static const UInt8 kKey[6] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5};
  // The request carries a key. A client that is already open has to check the owner of the queue
  // before it sends, just as PICC_New does before it succeeds; each of the two refusals logs its
  // line.
  EXPECT_EQ(PICC_MifareAuthenticate(client, 4, 0x60, kKey), 0x40001U);
  PICC_Client* other = client;
  EXPECT_EQ(PICC_New(&other), 0x40001U);
  EXPECT_EQ(other, nullptr);
  const std::string refused =
      "Refused Daemon command Q /piccdCmdQ of user 65534: the daemon is user " +
      std::to_string(geteuid());
  EXPECT_EQ(logged(), (Texts{refused, refused}));

  const mqd_t queue = mq_open(daemonQueue, O_RDONLY);
  mq_attr attributes{};
  ASSERT_EQ(mq_getattr(queue, &attributes), 0);
  // Nothing was put into the other user's queue, so the key has not left the process.
  EXPECT_EQ(attributes.mq_curmsgs, 0);
  mq_close(queue);
  mq_unlink(daemonQueue);
}

/// A reply queue, made as another process's client makes it.
mqd_t makeClientQueue(const std::string& name) {
  mq_attr attributes{};
  attributes.mq_maxmsg = 10;
  attributes.mq_msgsize = 640;
  // Fails with -1 if the name exists. The queue is not locked here: a caller that wants it to
  // count as a live client's takes the lock itself.
  return mq_open(name.c_str(), O_RDWR | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR, &attributes);
}

TEST_F(Clients, AQueueOfAClientsNameIsTakenOverUnlessALiveClientHoldsIt) {
  // A killed process that had this id left its second client's queue, with a reply in it.
  const mqd_t left = makeClientQueue(clientQueue(1));
  ASSERT_NE(left, -1);
  const std::vector<uint8_t> stale = unhex(reply(0x10001));
  ASSERT_EQ(mq_send(left, reinterpret_cast<const char*>(stale.data()), stale.size(), 0), 0);
  mq_close(left);
  // A live client of another process, whose id and number spell the third name, holds its queue.
  const mqd_t held = makeClientQueue(clientQueue(2));
  ASSERT_NE(held, -1);
  // The lock belongs to the open descriptor and ends with it, even when a process is killed. That
  // is how a queue in use differs from one left behind.
  ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

  PICC_Client* second = nullptr;
  PICC_Client* third = nullptr;
  ASSERT_EQ(PICC_New(&second), 0U);
  ASSERT_EQ(PICC_New(&third), 0U);
  script(reply(0x10001, "", 0x40005));
  // The stale reply in queue 1 has status 0, so 0x40005 shows that the client got its own answer
  // and not the old one.
  EXPECT_EQ(PICC_SetMode(second, 0), 0x40005U);
  EXPECT_EQ(sender(received()), clientQueue(1));
  EXPECT_EQ(logged(), Texts{"PICC_SetMode - Service failed: PICC-Card Not Found"});
  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(third, 0), 0U);
  EXPECT_EQ(sender(received()), clientQueue(3));
  PICC_Free(second);
  PICC_Free(third);

  struct stat status {};
  // A link count of 1 means that the held queue still has its name: the third client went on to
  // number 3 without removing it.
  EXPECT_TRUE(fstat(held, &status) == 0 && status.st_nlink == 1);
  mq_close(held);
  mq_unlink(clientQueue(2).c_str());
}

/// Runs `check` in a child process that sees the queues' file system mounted, as it is on most
/// systems, and gives what it returns: 0, or the number of the check that failed.
int withQueuesListed(const std::function<int()>& check) {
  char folder[] = "/tmp/queuesXXXXXX";
  if (mkdtemp(folder) == nullptr) return -1;
  const pid_t child = fork();
  if (child == 0) {
    // The child gets mounts of its own and makes them private before it mounts the queues, so
    // nothing shows outside it. A failed mount gives 100, apart from the numbers that the checks
    // return.
    const bool mounted = unshare(CLONE_NEWNS) == 0 &&
                         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                         mount("mqueue", folder, "mqueue", 0, nullptr) == 0;
    _exit(mounted ? check() : 100);
  }
  int status = -1;
  waitpid(child, &status, 0);
  // The mount existed only in the child, so for the parent the folder is still empty and can be
  // removed.
  rmdir(folder);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

/// Ends a child process when it goes out of scope.
struct Ended {
  pid_t process;
  // A killed process keeps its id until it is waited for. After this returns, the process is gone
  // and the queue it held open is closed.
  ~Ended() {
    kill(process, SIGKILL);
    waitpid(process, nullptr, 0);
  }
};

TEST_F(Clients, ANewClientRemovesTheQueuesThatKilledProcessesLeft) {
  // Clients of killed processes of other ids, one of which reads also as process 1 and its client
  // 0xabcdef2, and a live client of another process.
  const std::string left[] = {"/PICCQ7abcdef0", "/PICCQ7abcdef1", "/PICCQ1abcdef2"};
  const std::string held = "/PICCQ7abcde10";
  const std::string own = clientQueue(0);  // In the child, the name of its own process id.
  const int failed = withQueuesListed([&] {
    for (const std::string& name : left) mq_close(makeClientQueue(name));
    const mqd_t live = makeClientQueue(held);
    if (flock(live, LOCK_EX | LOCK_NB) != 0) return 1;
    // A live client of an older build, which holds no lock on its queue.
    const auto olderName = [](pid_t process) {
      std::ostringstream name;
      name << "/PICCQ" << std::hex << process << 0;
      return name.str();
    };
    int made[2];
    if (pipe(made) != 0) return 5;
    const pid_t olderProcess = fork();
    if (olderProcess == 0) {
      // The name has to hold the real process id, the one that fork gives the parent, and getpid
      // adds an offset in this program. With the offset the name would point to a process that
      // does not exist.
      const mqd_t queue = makeClientQueue(olderName(static_cast<pid_t>(syscall(SYS_getpid))));
      if (queue != -1 && write(made[1], "", 1) == 1) pause();
      _exit(1);
    }
    // The optional ends the child on an early return too, and lets the check end it midway with
    // reset.
    std::optional<Ended> ending{olderProcess};
    char byte = 0;
    // Waits for the byte that the child writes once its queue exists; PICC_New must not look for
    // queues before that.
    if (read(made[0], &byte, 1) != 1) return 5;
    const std::string older = olderName(olderProcess);

    PICC_Client* other = nullptr;
    if (PICC_New(&other) != 0) return 2;
    if (std::ranges::any_of(left, queueExists)) return 3;
    if (!queueExists(held) || !queueExists(own)) return 4;
    if (!queueExists(older)) return 6;
    PICC_Free(other);

    // Once that process has ended, its queue is left too.
    ending.reset();
    if (PICC_New(&other) != 0) return 7;
    if (queueExists(older)) return 8;
    PICC_Free(other);
    mq_close(live);
    mq_unlink(held.c_str());
    return 0;
  });
  EXPECT_EQ(failed, 0);
  // Clears up after a check that stopped early. A name that is already gone only makes mq_unlink
  // fail, which does no harm here.
  for (const std::string& name : left) mq_unlink(name.c_str());
  mq_unlink(held.c_str());
}

TEST_F(Clients, LiveClientsNeverShareAQueue) {
  // With a process id of seven digits, client 0x100 would be cut to the name of client 0x10.
  PICC_Client* kept = nullptr;
  // The fixture's client has number 0, so this uses up 1 to 0xFF and keeps 0x10 alive. A name has
  // room for 15 characters and a final zero: "/PICCQ" takes 6, the process id 7 and the number 2,
  // so a third digit would be lost.
  for (unsigned number = 1; number <= 0xFF; ++number) {
    PICC_Client* made = nullptr;
    ASSERT_EQ(PICC_New(&made), 0U) << number;
    if (number == 0x10) kept = made;
    if (made != kept) PICC_Free(made);
  }
  PICC_Client* late = nullptr;
  ASSERT_EQ(PICC_New(&late), 0U);

  std::set<std::string> senders;
  for (PICC_Client* each : {client, kept, late}) {
    script(reply(0x10001));
    EXPECT_EQ(PICC_SetMode(each, 0), 0U);
    senders.insert(sender(received()));
  }
  // Each of the three live clients must name a different queue in its request, or one would read
  // the answers of another.
  EXPECT_EQ(senders.size(), 3U);
  EXPECT_TRUE(senders.contains(clientQueue(0x10)));
  PICC_Free(kept);
  PICC_Free(late);
}

TEST_F(Clients, AReplyQueueThatAnotherRemovesEndsTheWaitAndIsMadeAgain) {
  script("");  // The daemon takes the request, and finds no queue to answer on.
  auto call = std::async(std::launch::async, [&] { return PICC_SetMode(client, 1); });
  EXPECT_EQ(received(), request(1, "01"));
  // The daemon already has the request, so this is the wait for the answer, not the wait to send.
  // The client has to notice that its queue lost its name, since no answer can reach it any more.
  ASSERT_EQ(mq_unlink(clientQueue(0).c_str()), 0);
  ASSERT_EQ(call.wait_for(std::chrono::seconds{10}), std::future_status::ready);
  EXPECT_EQ(call.get(), 0x40001U);
  EXPECT_EQ(logged(), Texts{"PICC_SendAndReceiveMsg: The client's reply queue was removed before "
                            "the answer came"});

  script(reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 2), 0U);
  EXPECT_EQ(sender(received()), clientQueue(1));
}

TEST_F(Clients, AClosedClientRemovesNoQueueButItsOwn) {
  // Another removed the client's queue, and a live client of another process took the name.
  ASSERT_EQ(mq_unlink(clientQueue(0).c_str()), 0);
  // Made and locked under the same name but a different queue, so the client cannot go by the name
  // alone when it removes its own.
  const mqd_t other = makeClientQueue(clientQueue(0));
  ASSERT_NE(other, -1);
  ASSERT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);

  PICC_Free(std::exchange(client, nullptr));
  EXPECT_TRUE(queueExists(clientQueue(0)));
  EXPECT_EQ(logged(), Texts{});
  mq_close(other);
  mq_unlink(clientQueue(0).c_str());
}

TEST_F(Clients, SignalsInterruptNothing) {
  static std::atomic<int> signals;
  // The flags are zero, so SA_RESTART is not set and a system call that the signal interrupts
  // returns EINTR instead of going on.
  struct sigaction withoutRestart {};
  withoutRestart.sa_handler = [](int) { ++signals; };
  sigaction(SIGUSR1, &withoutRestart, nullptr);

  // The first send reports an interruption without any signal, and the script adds a real one. The
  // count of 1 at the end proves that the signal did arrive.
  nextSendError = EINTR;
  script("signal " + reply(0x10001));
  EXPECT_EQ(PICC_SetMode(client, 0), 0U);
  EXPECT_EQ(logged(), Texts{});
  EXPECT_EQ(signals, 1);
}

}  // namespace
}  // namespace wend::test

#include <fcntl.h>
#include <mqueue.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <sstream>
#include <thread>

#include "PICC.h"
#include "bench/compare.h"

namespace nvk::bench {
namespace {

constexpr size_t kRequestSize = 548;
constexpr size_t kReplySize = 536;

using Message = std::array<char, 640>;

/// Accepts every request as a change of mode, until an empty one comes.
void serve(mqd_t requests, mqd_t replies) {
  const Message accepted{0x01, 0x00, 0x01};
  Message request;
  while (mq_receive(requests, request.data(), request.size(), nullptr) > 0) {
    mq_send(replies, accepted.data(), kReplySize, 0);
  }
}

void PiccRequest(benchmark::State& state) {
  const std::string daemonQueue = "/piccd-bench-" + std::to_string(getpid());
  setenv("TEST_DAEMON_QUEUE", daemonQueue.c_str(), 1);
  mq_attr attributes{};
  attributes.mq_maxmsg = 10;
  attributes.mq_msgsize = kRequestSize;
  const mqd_t requests = mq_open(daemonQueue.c_str(), O_RDWR | O_CREAT, 0600, &attributes);

  PICC_Client* client = nullptr;
  if (PICC_New(&client) != 0) {
    mq_unlink(daemonQueue.c_str());
    return state.SkipWithError("no client");
  }

  static int clientNumber = 0;
  std::ostringstream clientQueue;
  clientQueue << "/PICCQ" << std::hex << getpid() << clientNumber++;
  const mqd_t replies = mq_open(clientQueue.str().c_str(), O_RDWR);
  std::thread daemon{serve, requests, replies};

  Message message{};
  compare(
      state, 1.2, [&] { return PICC_SetMode(client, 1) == 0; },
      [&] {
        return mq_send(requests, message.data(), kRequestSize, 1) == 0 &&
               mq_receive(replies, message.data(), message.size(), nullptr) == kReplySize;
      });

  mq_send(requests, "", 0, 0);
  daemon.join();
  PICC_Free(client);
  mq_unlink(daemonQueue.c_str());  // Only now: a request goes to the daemon that owns the name.
  mq_close(requests);
  mq_close(replies);
}
BENCHMARK(PiccRequest)->Iterations(50'000);

}  // namespace
}  // namespace nvk::bench

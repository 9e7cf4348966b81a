#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <atomic>
#include <cstdio>
#include <functional>

#include "PICC.h"
#include "simulator/wire.h"

namespace wend::test {

using nvk::sim::ascii;
using nvk::sim::hex;
using nvk::sim::le;
using nvk::sim::repeat;
using nvk::sim::unhex;
using Texts = std::vector<std::string>;

/// The bytes followed by zeros, `size` in all.
std::string padded(const std::string& hexText, size_t size);

std::string reply(UInt32 type, const std::string& body = "", Status status = 0);

/// A Buffer with storage of exactly its size, which begins with the given bytes.
struct Storage : Buffer {
  Storage(UInt32 capacity, const std::string& hexText = "");
  std::string content() const { return hex(data, static_cast<int>(length)); }

  std::vector<UInt8> room;
};

/// What the system log has been sent since the last call.
Texts logged();
/// How long the system log takes for each line.
inline std::atomic<int> logMicroseconds;

/// While not 0, the library's next send fails with this error.
inline std::atomic<int> nextSendError;
inline std::atomic<int> sends;
/// While set, the library's next wait for an answer runs this in place of waiting, takes nothing
/// and times out.
inline std::function<void()> inPlaceOfAWait;
inline std::atomic<int> configClients;

bool queueExists(const std::string& name);

/// Raises the event in this process, as the daemon does.
void raiseEvent(UInt32 event);

/// Starts the stand-in daemon and opens a client. Afterwards no queue may be left.
class PiccTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  /// Tells the daemon what to do with the next request; see simulator/piccd.py.
  void script(const std::string& line);

  /// The daemon's line for the oldest request that has not been asked for yet.
  std::string received();

  /// That line, as it should be for the first client.
  static std::string request(UInt32 type, const std::string& body);

  static std::string clientQueue(unsigned number);

  /// The reply queue named in a line of received().
  static std::string sender(const std::string& line);
  void stopDaemon();

  PICC_Client* client = nullptr;

 private:
  pid_t daemon_ = 0;
  std::FILE* toDaemon_ = nullptr;
  std::FILE* fromDaemon_ = nullptr;
};

}  // namespace wend::test

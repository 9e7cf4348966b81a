// The base of every test that has a reader. It uses the public interface only.
#pragma once

#include <gtest/gtest.h>

#include <functional>

#include "NorvikSDK.h"
#include "simulator/bus.h"
#include "tests/harness/events.h"

namespace nvk::test {

using Texts = std::vector<std::string>;

/// Closes the link after the test, and fails it for a handle left open or a broken frame.
class SdkTest : public testing::Test {
 protected:
  /// Closes whatever was open, puts one reader of that type on the bus and opens it. No
  /// connect-time command is sent, and no callback is live afterwards.
  sim::Reader& connect(int type);

  void TearDown() override;

  /// The reader last connected.
  sim::Reader& reader() { return *reader_; }

  /// What it has been sent since the last call.
  Texts sent() { return reader_->takeRequests(); }

 private:
  sim::Reader* reader_ = nullptr;
};

/// The reader types that a USB search can yield: 1-3, 5-9 and 11-23.
const std::vector<int>& usbReaderTypes();

/// Bytes to pass in: `f(tags.data(), tags.length())`.
struct In : sim::Buffer {
  In(std::string_view hexText) : sim::Buffer(sim::unhex(hexText)) {}
  int length() const { return static_cast<int>(size()); }
};

/// A result buffer of exactly the given capacity: `f(out.data(), &out.length)`.
struct Out {
  explicit Out(int capacity = 4096) : length(capacity), room(capacity + (capacity == 0), 0xEE) {}

  uint8_t* data() { return room.data(); }
  char* chars() { return reinterpret_cast<char*>(room.data()); }
  std::string hex() const { return sim::hex(room.data(), length); }
  std::string text() const { return {room.begin(), room.begin() + length}; }

  int length;
  sim::Buffer room;
};

/// Hexadecimal text as Out::hex() gives it: upper case, without blanks.
std::string plain(std::string_view hexText);

/// What the action writes to standard output.
std::string printedBy(const std::function<void()>& action);

/// How long the action takes on the test's clock.
Millis durationOf(const std::function<void()>& action);

// Each test runs in an empty working directory of its own.
std::string contentOf(const std::string& path);
void writeFile(const std::string& path, std::string_view content);
unsigned modeOf(const std::string& path);

/// A named pipe of which the test holds both ends, so that opening it for reading or for writing
/// goes through at once, also for code that would wait there for a peer.
class HeldFifo {
 public:
  explicit HeldFifo(const std::string& path);
  ~HeldFifo();
  HeldFifo(const HeldFifo&) = delete;
  HeldFifo& operator=(const HeldFifo&) = delete;

  /// What was written into it.
  std::string written() const;

 private:
  int descriptor_ = -1;
};

/// Switches the process to a locale that writes 1,50.
void useDecimalComma();

}  // namespace nvk::test

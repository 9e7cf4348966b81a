// The base of the firmware tests. Images are hexadecimal text, like the requests they become.
#pragma once

#include "tests/harness/reader_test.h"

namespace nvk::test {

using sim::ack, sim::ascii, sim::be, sim::le, sim::nak, sim::ok, sim::raw, sim::repeat;
using sim::Replies, sim::status, sim::uxa;

/// Bytes in which no block repeats another, so that one out of place shows.
inline std::string noise(size_t count) {
  static uint32_t state = 1;
  sim::Buffer data(count);
  for (uint8_t& byte : data) byte = lowByte((state = state * 1664525 + 1013904223) >> 24);
  return sim::hex(data);
}

inline std::string withoutLastByte(const std::string& image) {
  return image.substr(0, image.size() - 2);
}

/// A failure message as the console shows it.
inline std::string shouted(const std::string& text) {
  return "!!!!!!!!!!!!!!!!!!" + text + "!!!!!!!!!!!!!!!!!!\n";
}

/// A reply to a C7 command that ends after its status, which is 00 unless given.
inline sim::Reply cutShort(const std::string& code = "00") {
  return raw(ascii("Quorvane2") + "00 C7" + code + "01");
}

class UpdateTest : public ReaderTest {
 protected:
  sim::Reader& connect(int type) {
    ReaderTest::connect(type);
    device_registerFWCallBk([](int readerType, int kind, int current, int total, int code) {
      EXPECT_EQ(readerType, device_getCurrentDeviceType());
      EXPECT_TRUE(fwInitialized || current == 100);
      events<std::string>().push((kind == 2 ? "" : "kind " + std::to_string(kind) + ' ') +
                                 std::to_string(current) + '/' + std::to_string(total) +
                                 (code == 43 ? "" : " failed " + be(code)));
    });
    return reader();
  }

  /// Runs an update, and notes what it printed and how long it took.
  int updateWith(const sim::Buffer& image, const char* name) {
    int result = -1;
    printed = printedBy([&] {
      took = durationOf([&] {
               result = device_updateFirmware(image.data(), lengthOf(image), name, 0, nullptr, 0);
             }).count();
    });
    return result;
  }
  int update(const std::string& image, const char* name) { return updateWith(In{image}, name); }

  /// The reports since the last call: "1/3", "2/3 failed 000A" or "kind 3 3/3".
  static Texts progress() {
    Texts all;
    while (const auto event = events<std::string>().poll()) all.push_back(*event);
    return all;
  }

  /// How many of the requests since the last call begin with `prefix`.
  int timesSent(std::string_view prefix) {
    return static_cast<int>(std::ranges::count_if(
        sent(), [&](const std::string& request) { return request.starts_with(prefix); }));
  }

  /// Has the reader leave the bus and come back, and passes both events on.
  void restartReader() {
    sim::unplug(reader());
    winCallback(0);
    sim::replug(reader());
    winCallback(1);
  }

  static void expectEnded() {
    EXPECT_FALSE(fwInitialized);
    expectIdle();
  }

  /// A command that fails for good, and what comes of that.
  struct Failure {
    std::string request;
    Replies replies;
    int sends;
    int result;
    std::string message;
    std::string lastReport;
  };

  void expectFailure(const Failure& failure, const std::string& image, const char* name) {
    SCOPED_TRACE(failure.request + ' ' + failure.message);
    reader().on(failure.request, failure.replies);
    EXPECT_EQ(update(image, name), failure.result);

    const Texts requests = sent();
    EXPECT_TRUE(requests.back().starts_with(failure.request)) << "it went on";
    EXPECT_EQ(std::ranges::count(requests, requests.back()), failure.sends);
    EXPECT_EQ(printed, failure.message.empty() ? "" : shouted(failure.message + ' '));
    const Texts reports = progress();
    EXPECT_EQ(reports.empty() ? "" : reports.back(), failure.lastReport);
    expectEnded();
  }

  std::string printed;
  Millis::rep took = 0;
};

}  // namespace nvk::test

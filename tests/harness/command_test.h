// Tables of commands: what each sends, and what it makes of a reply.
#pragma once

#include <set>

#include "tests/harness/reader_test.h"

/// A row's call. It also gives the row its name.
#define CALL(...)                                                        \
  ::nvk::test::Call {                                                    \
    #__VA_ARGS__, [&]([[maybe_unused]] Out& out) { return __VA_ARGS__; } \
  }

/// The caller's buffer, as the arguments of a CALL.
#define BYTES out.data(), &out.length
#define TEXT out.chars(), &out.length

namespace nvk::test {

struct Call {
  const char* name;
  std::function<int(Out&)> run;
};

class CommandTest : public ReaderTest {
 protected:
  static constexpr int kVaq2Type = NVK_DEVICE_VAQ2;

  /// Stand for a VAQ2 reader in RK9 pass-through, and for one that is a TZ7190.
  static constexpr int kPinPad = -1;
  static constexpr int kTz7190 = -2;

  sim::Reader& use(int type) {
    connect(type < 0 ? kVaq2Type : type);
    RK9PassThroughModeOn = type == kPinPad;
    isTZ7190 = type == kTz7190;
    return reader();
  }

  /// On each of the readers the call sends exactly `request`, and passes the reader's verdict on.
  struct Command {
    std::vector<int> types;
    Call call;
    std::string request;
  };

  void expectCommands(const std::vector<Command>& commands) {
    for (const auto& [types, call, request] : commands) {
      const bool isZrg = request[2] == '-';
      for (const int type : types) {
        SCOPED_TRACE(describe(call, type));
        Out out;
        use(type).once("", {isZrg ? sim::status(0x0B) : sim::nak(0x6A01)});
        EXPECT_EQ(call.run(out), isZrg ? 0x0B : 0x6A01);
        EXPECT_EQ(call.run(out), 0);
        EXPECT_EQ(sentWithoutBlanks(), Texts(2, withoutBlanks(request)));
      }
    }
    expectIdle();
  }

  /// The call sends `request`. With `reply` it gives `result`, and `data` only if that is 0.
  struct Query {
    int type;
    Call call;
    std::string request;
    sim::Replies reply;
    int result;
    std::string data = {};
    int capacity = 4096;
  };

  void expectQueries(const std::vector<Query>& queries) {
    for (const Query& query : queries) {
      SCOPED_TRACE(describe(query.call, query.type) + ", row " +
                   std::to_string(&query - queries.data()));
      Out out{query.capacity};
      use(query.type).on("", query.reply);
      EXPECT_EQ(query.call.run(out), query.result);
      EXPECT_EQ(sentWithoutBlanks(), Texts{withoutBlanks(query.request)});
      if (query.result == 0) {
        EXPECT_EQ(out.hex(), plain(query.data));
      } else {
        EXPECT_EQ(out.length, query.capacity);
      }
    }
    expectIdle();
  }

  /// On a reader of that type each call gives `result` and sends nothing.
  void expectRefusals(int type, int result, const std::vector<Call>& calls) {
    use(type);
    for (const Call& call : calls) {
      Out out;
      EXPECT_EQ(call.run(out), result) << describe(call, type);
      EXPECT_EQ(sent(), Texts{}) << describe(call, type);
    }
  }

  static constexpr int kCannotProcess = -2;  ///< 2, with the line on the console.

  /// The call sends something to the `served` readers only. The others give `refusal`, but for the
  /// `exceptions`.
  struct Service {
    Call call;
    int withoutReader;
    std::set<int> served;
    int refusal;
    std::map<int, std::set<int>> exceptions = {};
  };

  void expectServices(const std::vector<Service>& services) {
    for (const Service& service : services) {
      Out out;
      EXPECT_EQ(service.call.run(out), service.withoutReader) << service.call.name;
    }
    for (const int type : usbReaderTypes()) {
      use(type);
      for (const Service& service : services) expectService(service, type);
    }
  }

  static inline const std::set<int> kUxaTypes{1, 2, 3, 5, 6, 7, 8, 9};
  static inline const std::set<int> kZrgTypes{11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 23};
  static inline const std::set<int> kUxaSideTypes{1, 2, 3, 5, 6, 7, 8, 9, 21, 22};

 private:
  void expectService(const Service& service, int type) {
    SCOPED_TRACE(describe(service.call, type));
    Out out;
    int result = 0;
    const std::string printed = printedBy([&] { result = service.call.run(out); });
    EXPECT_EQ(!sent().empty(), service.served.contains(type));
    if (service.served.contains(type)) return;

    int refusal = service.refusal;
    for (const auto& [code, types] : service.exceptions) {
      if (types.contains(type)) refusal = code;
    }
    const std::string line = std::string{"Can't process "} + getDeviceType(type) + "\n";
    EXPECT_EQ(result, std::abs(refusal));
    EXPECT_EQ(printed, refusal == kCannotProcess ? line : "");
  }

  static std::string describe(const Call& call, int type) {
    return std::string{call.name} + " on type " + std::to_string(type);
  }

  static std::string withoutBlanks(std::string text) {
    std::erase(text, ' ');
    return text;
  }

  Texts sentWithoutBlanks() {
    Texts requests = sent();
    for (std::string& request : requests) request = withoutBlanks(request);
    return requests;
  }
};

}  // namespace nvk::test

// Tables of what one call sends and returns, reader by reader.
#pragma once

#include "tests/harness/reader_test.h"

namespace nvk::test {

struct ReaderCase {
  std::vector<int> types;
  Texts requests;  ///< As Request::text(); blanks do not count.
  int result = 0;
};

struct ReplyCase {
  int type;
  sim::Reply reply;
  int result;
  std::string output = "";  ///< As hexadecimal text; looked at when the result is 0.
  int capacity = 64;
};

class ReaderCasesTest : public ReaderTest {
 protected:
  /// Makes the call on each reader of each case. With `reply`, that answers every command.
  void expectByReader(const std::function<int()>& call, const std::vector<ReaderCase>& cases,
                      const sim::Reader::Handler& reply = {}) {
    for (const auto& [types, requests, result] : cases) {
      for (const int type : types) {
        SCOPED_TRACE("reader type " + std::to_string(type));
        connect(type);
        if (reply) reader().on("", reply);
        EXPECT_EQ(call(), result);
        EXPECT_EQ(withoutBlanks(sent()), withoutBlanks(requests));
      }
    }
  }

  /// Has a reader answer a read with each case's reply. A read that fails must write nothing.
  void expectByReply(const std::function<int(uint8_t*, int*)>& read,
                     const std::vector<ReplyCase>& cases) {
    for (const ReplyCase& each : cases) {
      SCOPED_TRACE("case " + std::to_string(&each - cases.data()));
      connect(each.type).on("", {each.reply});
      Out out{each.capacity};
      EXPECT_EQ(read(out.data(), &out.length), each.result);
      if (each.result == 0) {
        EXPECT_EQ(out.hex(), plain(each.output));
      } else {
        EXPECT_EQ(out.room, Out{each.capacity}.room);
      }
    }
  }

  static Texts withoutBlanks(Texts texts) {
    for (std::string& text : texts) std::erase(text, ' ');
    return texts;
  }
};

/// A read as a call whose output is of no interest.
inline std::function<int()> intoBuffer(std::function<int(uint8_t*, int*)> read) {
  return [read = std::move(read)] {
    Out out{1024};
    return read(out.data(), &out.length);
  };
}

/// A function of one range of bytes, bound to these.
template <typename Pointer>
std::function<int()> with(int (*call)(Pointer, int), const std::string& hexText) {
  return [=] {
    In in{hexText};
    uint8_t none = 0;
    return call(in.empty() ? &none : in.data(), in.length());
  };
}

/// A read by name, bound to this one.
inline std::function<int(uint8_t*, int*)> of(int (*read)(const uint8_t*, int, uint8_t*, int*),
                                             const std::string& hexText) {
  return [read, in = In{hexText}](uint8_t* out, int* length) {
    return read(in.data(), in.length(), out, length);
  };
}

/// What a read that must succeed gives, as hexadecimal text.
inline std::string outputOf(const std::function<int(uint8_t*, int*)>& read, int capacity = 1024) {
  Out out{capacity};
  const int result = read(out.data(), &out.length);
  return result == 0 ? out.hex() : "result " + std::to_string(result);
}

/// Answers every command with these data: behind an ACK, or with status 00.
inline sim::Reader::Handler answering(const std::string& data) {
  return [data](const sim::Request& request) {
    return sim::Replies{request.framing == sim::Framing::kUxa ? sim::ack(data) : sim::ok(data)};
  };
}

}  // namespace nvk::test

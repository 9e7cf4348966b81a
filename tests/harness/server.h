// The servers of simulator/servers/, each run as a child process for the length of a test.
#pragma once

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace nvk::test {

/// The CA folder under which a server started with "--tls" is trusted, for comm_setCAPath.
constexpr const char* kCaFolder = "pki/ca";

/// Listens on loopback from its construction to its destruction, or to the death of the test:
///
///     Server server{"http_server", {"--tls"}};
///     comm_setCAPath(kCaFolder);
///     comm_pingURL(5, server.url("/status").c_str());
///     EXPECT_EQ(server.next().at("method"), "HEAD");
///
/// Its functions throw when the server fails, and are for one thread at a time.
class Server {
 public:
  /// One thing that the server received. The fields are listed at the top of its script; those of
  /// an HTTP request are "method", "path", "headers" and "body".
  using Record = std::map<std::string, std::string>;

  explicit Server(const std::string& script, const std::vector<std::string>& options = {});
  Server(const Server&) = delete;
  ~Server() { stop(); }

  /// "https://127.0.0.1:40123" and the path.
  std::string url(const std::string& path = "") const { return address_ + path; }

  /// What it has received since the last call. A request is there before it is answered.
  std::vector<Record> takeReceived();

  /// Waits for the oldest of those.
  Record next();

  /// From then on, connections to its address are refused.
  void stop();

  // ---- HTTP servers

  enum class Manner {
    kWhole,
    kHeld,        ///< The server is silent until release().
    kBrokenOff,   ///< The connection ends one byte short of the announced body.
    kLinked,      ///< A header line holds a '<' and a '{', as a link's may.
    kChunked,     ///< In chunks of a few bytes.
    kRestated,    ///< In chunks, and a second Transfer-Encoding line names no coding.
    kTrailed,     ///< In chunks, followed by a trailer field.
    kUnfinished,  ///< In chunks, with the connection ending among the trailer fields.
    kOverlong,    ///< In chunks, followed by a trailer field of 70 KiB, more than libcurl takes.
    kBulky,       ///< Behind 70 KiB of header lines.
    kSwollen,     ///< Behind 310 KiB of header lines, more than libcurl takes.
    kMarked,      ///< Behind a UTF-8 byte order mark.
    kLate,        ///< The server's own answer, two seconds late; the body and status are not used.
  };
  using Manners = std::vector<Manner>;

  /// Has one request answered so, in place of the server's own answer. Calls queue up.
  void answer(const std::string& body, int status = 200, Manner manner = Manner::kWhole);

  /// Has the server's own answers go so from then on, in all the manners at once.
  void style(const Manners& manners);
  void release() { command("release"); }

  /// Gives any command that the script knows, and returns its reply.
  std::vector<Record> command(const std::string& name, const Record& fields = {});

 private:
  std::string readLine();

  pid_t process_ = 0;
  int channel_ = -1;  ///< Its standard input and output.
  std::string unread_;
  std::string address_;
};

}  // namespace nvk::test

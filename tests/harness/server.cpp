/*
 * Runs a server script as a child process and talks to it in lines over one socket pair, which is
 * the child's standard input and output. The constructor takes the first line as the server's
 * address. After that, command() sends one line and reads records up to an empty line, and the
 * other requests are built on it. Failures surface as exceptions from check().
 */
#include "tests/harness/server.h"

#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <sstream>
#include <stdexcept>

#include "simulator/wire.h"

namespace nvk::test {
namespace {

/// Debian's own, whatever comes first on the PATH; it heeds no PYTHON variables and leaves no
/// caches.
const std::vector<std::string> kPython{"/usr/bin/python3", "-E", "-s", "-B"};

void check(bool good, const char* problem) {
  if (!good) throw std::runtime_error{problem};
}

/// 0 when the program cannot be run.
pid_t spawn(std::vector<std::string> words, int channel) {
  std::vector<char*> arguments;
  for (std::string& word : words) arguments.push_back(word.data());
  // posix_spawn() finds the end of the arguments by this null pointer. The others point into
  // `words`, which lives until the call is over.
  arguments.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates lose the close-on-exec flag, so the child keeps the channel only as its
  // standard input and output.
  posix_spawn_file_actions_adddup2(&actions, channel, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, channel, STDOUT_FILENO);
  pid_t process = 0;
  const int error =
      posix_spawn(&process, arguments[0], &actions, nullptr, arguments.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return error == 0 ? process : 0;
}

// Values come as hexadecimal text, which keeps blanks and line ends out of the line:
// "method=48454144 path=2F" gives "HEAD" and "/".
Server::Record parseRecord(const std::string& line) {
  Server::Record record;
  std::istringstream fields{line};
  for (std::string field; fields >> field;) {
    const size_t sign = field.find('=');
    const sim::Buffer value = sim::unhex(field.substr(sign + 1));
    record[field.substr(0, sign)].assign(value.begin(), value.end());
  }
  return record;
}

}  // namespace

Server::Server(const std::string& script, const std::vector<std::string>& options) {
  std::vector<std::string> words = kPython;
  words.push_back(NVK_SOURCE_DIR "/simulator/servers/" + script + ".py");
  words.insert(words.end(), options.begin(), options.end());

  // No other child inherits our end, so the server sees it close when this process dies.
  int ends[2];
  check(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0, "no socket for the server");
  channel_ = ends[0];
  process_ = spawn(words, ends[1]);
  // With our copy of the child's end closed, read() reports the end of the stream once the child
  // is gone. That also covers a failed spawn: readLine() below then throws.
  close(ends[1]);
  try {
    address_ = readLine();
  } catch (...) {
    // The destructor does not run when a constructor throws, so the child and the socket are
    // released here.
    stop();
    throw;
  }
}

void Server::stop() {
  // A process number of 0 must not reach kill(), which would signal the test's own process group.
  // Resetting both members below makes a second call harmless, such as the destructor's after an
  // explicit stop().
  if (process_ != 0) {
    kill(process_, SIGKILL);
    waitpid(process_, nullptr, 0);
  }
  if (channel_ >= 0) close(channel_);
  process_ = 0;
  channel_ = -1;
}

std::vector<Server::Record> Server::takeReceived() { return command("take"); }

Server::Record Server::next() {
  const std::vector<Record> records = command("next");
  check(!records.empty(), "the server received nothing");
  return records.front();
}

namespace {

// The names stand in the order of the Manner enumerators, which index them: kChunked is 4 and
// gives "chunked". A new manner needs its name at the same position.
std::string nameOf(Server::Manner manner) {
  constexpr std::array kManners{"whole",    "held",    "broken",     "linked",   "chunked",
                                "restated", "trailed", "unfinished", "overlong", "bulky",
                                "swollen",  "marked",  "late"};
  return kManners.at(static_cast<size_t>(manner));
}

}  // namespace

void Server::answer(const std::string& body, int status, Manner manner) {
  command("answer",
          {{"status", std::to_string(status)}, {"body", body}, {"manner", nameOf(manner)}});
}

void Server::style(const Manners& manners) {
  std::string names;
  // Joins the names with commas, so kChunked and kLate give "chunked,late"; an empty list goes
  // back to "whole".
  for (const Manner manner : manners) names += (names.empty() ? "" : ",") + nameOf(manner);
  command("style", {{"manner", names.empty() ? nameOf(Manner::kWhole) : names}});
}

std::vector<Server::Record> Server::command(const std::string& name, const Record& fields) {
  std::string line = name;
  for (const auto& [key, value] : fields) line += ' ' + key + '=' + sim::ascii(value);
  line += '\n';
  // MSG_NOSIGNAL turns a write to an ended server into an error here, where SIGPIPE would kill the
  // test.
  check(send(channel_, line.data(), line.size(), MSG_NOSIGNAL) == std::ssize(line),
        "the server has ended");

  std::vector<Record> reply;
  while (!(line = readLine()).empty()) reply.push_back(parseRecord(line));
  return reply;
}

// One read() may bring several lines or part of one. What follows the first line end stays in
// unread_ for the next call.
std::string Server::readLine() {
  while (unread_.find('\n') == std::string::npos) {
    std::array<char, 65536> block;
    const ssize_t count = read(channel_, block.data(), block.size());
    check(count > 0, "the server has ended; scripts/setup installs what it needs");
    unread_.append(block.data(), count);
  }
  const std::string line = unread_.substr(0, unread_.find('\n'));
  unread_.erase(0, line.size() + 1);
  return line;
}

}  // namespace nvk::test

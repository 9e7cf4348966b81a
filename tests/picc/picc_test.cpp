/*
 * Runs the client tests against a scripted daemon in a child process, and takes over the functions
 * through which the tests watch or steer the library. SetUp connects the daemon's input and output
 * to pipes: a test writes script lines, calls the library and reads back the requests that the
 * daemon took. The functions at the end share the captured log, counters and one-time faults with
 * the tests. TearDown frees the client before it stops the daemon, then checks that their queues
 * are gone.
 */
#include "tests/picc/picc_test.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <mqueue.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <syslog.h>
#include <unistd.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>
#include <sstream>
#include <utility>

#include "services/picc/platform/platform.h"

namespace wend::test {
namespace {

std::mutex logMutex;
Texts logLines;

// Calls the getpid defined below, as the library does, so the names built here match the
// library's.
std::string pidInHex() {
  std::ostringstream text;
  text << std::hex << getpid();
  return text.str();
}

}  // namespace

std::string padded(const std::string& hexText, size_t size) {
  std::vector<uint8_t> data = unhex(hexText);
  // Fills up with zeros or cuts off: "9000" padded to 4 gives "90000000", and to 1 gives "90".
  data.resize(size);
  return hex(data);
}

std::string reply(UInt32 type, const std::string& body, Status status) {
  return le(type, 4) + le(status, 4) + padded(body, 528);
}

Storage::Storage(UInt32 capacity, const std::string& hexText) : Buffer{}, room(unhex(hexText)) {
  length = static_cast<UInt32>(room.size());
  // The unused room is filled with 0xEE, not zeros. The pointer is taken after the resize, which
  // may move the bytes.
  room.resize(capacity, 0xEE);
  data = room.data();
  size = capacity;
}

Texts logged() {
  const std::lock_guard lock{logMutex};
  // Takes the lines out as it gives them, so the next call sees only what was logged since.
  return std::exchange(logLines, {});
}

bool queueExists(const std::string& name) {
  const mqd_t queue = mq_open(name.c_str(), O_WRONLY);
  return queue != -1 && mq_close(queue) == 0;
}

void raiseEvent(UInt32 event) {
  const mqd_t events = mq_open(("/wendEvents" + pidInHex()).c_str(), O_WRONLY);
  ASSERT_NE(events, -1);
  EXPECT_EQ(mq_send(events, reinterpret_cast<const char*>(&event), sizeof event, 0), 0);
  mq_close(events);
}

void PiccTest::SetUp() {
  const std::string queue = "/piccd-test-" + pidInHex();
  setenv("TEST_DAEMON_QUEUE", queue.c_str(), 1);

  int input[2], output[2];
  // Closing on exec keeps the daemon from inheriting the test's end of its own input, which would
  // hide the end of file that stopDaemon relies on. The copies made for standard input and output
  // stay open.
  ASSERT_EQ(pipe2(input, O_CLOEXEC) | pipe2(output, O_CLOEXEC), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, input[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, output[1], STDOUT_FILENO);
  const char* const arguments[] = {PYTHON, DAEMON, queue.c_str(), nullptr};
  ASSERT_EQ(
      posix_spawn(&daemon_, PYTHON, &actions, nullptr, const_cast<char**>(arguments), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(input[0]);
  close(output[1]);
  toDaemon_ = fdopen(input[1], "w");
  fromDaemon_ = fdopen(output[0], "r");

  // PICC_New fails while the daemon has no queue, so the client is made only after this line.
  ASSERT_EQ(received(), "ready");
  ASSERT_EQ(PICC_New(&client), 0U) << testing::PrintToString(logged());
}

void PiccTest::TearDown() {
  PICC_Free(client);
  stopDaemon();
  for (const std::string& name : {clientQueue(0), clientQueue(1), "/wendEvents" + pidInHex()}) {
    EXPECT_FALSE(queueExists(name)) << name;
  }
}

void PiccTest::stopDaemon() {
  // A test may have stopped the daemon already; TearDown then finds null and does nothing more.
  if (toDaemon_ == nullptr) return;
  std::fclose(std::exchange(toDaemon_, nullptr));
  int status = -1;
  waitpid(daemon_, &status, 0);
  EXPECT_EQ(status, 0);
  std::fclose(fromDaemon_);
}

void PiccTest::script(const std::string& line) {
  std::fprintf(toDaemon_, "%s\n", line.c_str());
  std::fflush(toDaemon_);
}

// Blocks until a whole line has come. If the daemon ends, it gives what it has, perhaps nothing,
// so the comparison fails instead of hanging.
std::string PiccTest::received() {
  std::string line;
  for (int next; (next = std::fgetc(fromDaemon_)) != '\n' && next != EOF;) {
    line += static_cast<char>(next);
  }
  return line;
}

// Always names the fixture's first queue. For a client that uses another, tests compare sender()
// instead.
std::string PiccTest::request(UInt32 type, const std::string& body) {
  return "1 " + le(type, 4) + padded(ascii(clientQueue(0)), 16) + padded(body, 528);
}

std::string PiccTest::clientQueue(unsigned number) {
  std::ostringstream name;
  name << "/PICCQ" << pidInHex() << std::hex << number;
  return name.str();
}

std::string PiccTest::sender(const std::string& line) {
  // The name starts after "1 " and the 8 digits of the type, at 10, and takes 32 digits, of which
  // those after the first zero byte are dropped.
  constexpr size_t kNameAt = std::string{"1 "}.size() + 2 * sizeof(int32_t);
  const std::vector<uint8_t> name = unhex(line.substr(kNameAt, 2 * 16));
  return {name.begin(), std::ranges::find(name, 0)};
}

}  // namespace wend::test

// These take the place of the platform's and the C library's for libwend_picc.

/// The process ids that the library sees have seven hexadecimal digits, the most that Linux gives,
/// which leave its queue names the least room. They differ from process to process as real ones do.
[[gnu::visibility("default")]] pid_t getpid() {
  constexpr pid_t kSevenDigits = 0x1000000;
  // Asks the kernel directly, as calling getpid here would recurse. A real id of 0x1234 becomes
  // 0x1001234.
  return static_cast<pid_t>(syscall(SYS_getpid)) + kSevenDigits;
}

Status CFG_New(CFG_Client** client) {
  ++wend::test::configClients;
  *client = reinterpret_cast<CFG_Client*>(&wend::test::configClients);
  return 0;
}

[[gnu::visibility("default")]] void syslog(int /*priority*/, const char* format, ...) {
  char line[256];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  // Sleeps before taking the lock, so a slow log does not hold up logged().
  if (const int pause = wend::test::logMicroseconds) usleep(pause);
  const std::lock_guard lock{wend::test::logMutex};
  wend::test::logLines.emplace_back(line);
}

[[gnu::visibility("default")]] int mq_timedsend(mqd_t queue, const char* message, size_t size,
                                                unsigned priority, const timespec* limit) {
  using Send = int (*)(mqd_t, const char*, size_t, unsigned, const timespec*);
  static const auto real = reinterpret_cast<Send>(dlsym(RTLD_NEXT, "mq_timedsend"));
  // Counted before the real send, which may block, so a test can tell that a request has reached
  // it.
  ++wend::test::sends;
  // Taking the error resets it, so it hits one send and the next goes through.
  if (const int error = wend::test::nextSendError.exchange(0)) {
    errno = error;
    return -1;
  }
  return real(queue, message, size, priority, limit);
}

[[gnu::visibility("default")]] ssize_t mq_timedreceive(mqd_t queue, char* message, size_t size,
                                                       unsigned* priority, const timespec* limit) {
  using Receive = ssize_t (*)(mqd_t, char*, size_t, unsigned*, const timespec*);
  static const auto real = reinterpret_cast<Receive>(dlsym(RTLD_NEXT, "mq_timedreceive"));
  const bool waits = limit->tv_sec != 0;  // Not the look, without waiting, before a send.
  if (waits && wend::test::inPlaceOfAWait) {
    // Cleared before it runs, so it replaces a single wait and later receives are real.
    std::exchange(wend::test::inPlaceOfAWait, nullptr)();
    errno = ETIMEDOUT;
    return -1;
  }
  return real(queue, message, size, priority, limit);
}

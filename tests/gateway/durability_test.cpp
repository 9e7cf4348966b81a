// The store under crashes. A child process does the work and is traced, so that it can be killed
// before any one of its system calls.

#include <sys/ptrace.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/user.h>
#include <sys/wait.h>

#include <csignal>
#include <thread>

#include "gateway/requests/worldpay.h"
#include "gateway/store/records.h"
#include "tests/gateway/store_test.h"

namespace nvk::test {
namespace {

namespace fs = std::filesystem;

struct Trace {
  bool wasKilled = false;
  bool hasFailed = false;  ///< Whether a call was made to fail.
  int exitCode = -1;
  size_t fileCalls = 0;
  std::string changes = {};  ///< The calls that change the disk, each with a blank behind it.
};

/// What becomes of the process at its fatal call.
enum class Fault {
  kKilled,
  kDiskFails,  ///< From that call on, every call that changes the disk fails.
  kDiskFull,   ///< From that call on, every write fails.
};

/// Notes a call. False for one that has nothing to do with files.
bool note(Trace& trace, uint64_t call) {
  static const std::map<uint64_t, const char*> kFileCalls{
#ifdef SYS_rename
      {SYS_rename, "rename "},
      {SYS_unlink, "unlink "},
#endif
      {SYS_renameat, "rename "},
      {SYS_unlinkat, "unlink "},
      {SYS_write, "write "},
      {SYS_fsync, "fsync "},
      {SYS_openat, ""},
      {SYS_close, ""},
      {SYS_read, ""},
      {SYS_lseek, ""},
      {SYS_fchmod, ""},
      {SYS_truncate, "truncate "},
      {SYS_ftruncate, "truncate "}};
  const auto found = kFileCalls.find(call);
  if (found == kFileCalls.end()) return false;
  ++trace.fileCalls;
  trace.changes += found->second;
  return true;
}

#ifdef __x86_64__
constexpr bool kCanFailCalls = true;

/// Makes the call that the child is entering fail, by giving it no file to work on: a descriptor
/// or a path that cannot be.
void failCall(pid_t child, const __ptrace_syscall_info& info) {
  const bool takesPath = info.entry.nr == SYS_truncate
#ifdef SYS_rename
                         || info.entry.nr == SYS_rename || info.entry.nr == SYS_unlink
#endif
      ;
  ptrace(PTRACE_POKEUSER, child, offsetof(user, regs.rdi), takesPath ? 0 : -1);
}
#else
constexpr bool kCanFailCalls = false;
void failCall(pid_t /*child*/, const __ptrace_syscall_info& /*info*/) {}
#endif

/// Runs `work` in a child, to which the fault happens as it enters its `fatalCall`th file call.
Trace traced(const std::function<void()>& work, size_t fatalCall = SIZE_MAX,
             Fault fault = Fault::kKilled) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) == 0 && raise(SIGSTOP) == 0) work();
    _exit(0);
  }

  int status = 0;
  waitpid(child, &status, 0);
  ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL);

  Trace trace;
  while (WIFSTOPPED(status)) {
    __ptrace_syscall_info info{};
    ptrace(PTRACE_GET_SYSCALL_INFO, child, sizeof info, &info);
    const size_t changesBefore = trace.changes.size();
    const bool isFileCall = info.op == PTRACE_SYSCALL_INFO_ENTRY && note(trace, info.entry.nr);
    const bool isFatal = isFileCall && trace.fileCalls >= fatalCall;
    trace.wasKilled = fault == Fault::kKilled && isFatal && trace.fileCalls == fatalCall;
    // The console is no disk.
    const bool isConsole = info.entry.nr == SYS_write && info.entry.args[0] <= STDERR_FILENO;
    const bool fails = isFatal && !isConsole &&
                       ((fault == Fault::kDiskFails && trace.changes.size() > changesBefore) ||
                        (fault == Fault::kDiskFull && info.entry.nr == SYS_write));
    if (fails) failCall(child, info);
    trace.hasFailed = trace.hasFailed || fails;
    trace.wasKilled ? kill(child, SIGKILL) : ptrace(PTRACE_SYSCALL, child, nullptr, nullptr);
    waitpid(child, &status, 0);
  }
  if (WIFEXITED(status)) trace.exitCode = WEXITSTATUS(status);
  return trace;
}

class Durability : public StoreTest {
 protected:
  void startAfresh(const Texts& memos) {
    for (const auto& file : fs::directory_iterator{"."}) fs::remove(file);
    for (const std::string& memo : memos) store(memo);
  }

  /// Deletes the requests of these memos, which needs their files whole, and returns those that
  /// were there. No entry may be left that names a missing file.
  static std::string drain(const Texts& memos) {
    std::string found;
    const std::string printed = printedBy([&] {
      for (const std::string& memo : memos) found += remove(memo) == 0 ? memo : "";
      EXPECT_EQ(remove(""), 10);
    });
    EXPECT_FALSE(has(printed, "Could not open")) << printed;
    return found;
  }
};

class TracedStore : public Durability {
  void SetUp() override {
    Durability::SetUp();
    if (traced([] { close(-1); }).fileCalls == 0) GTEST_SKIP() << "ptrace is not allowed here";
  }
};

TEST_F(TracedStore, AProcessKilledAnywhereInAStoreLosesNoStoredRequest) {
  std::map<std::string, int> outcomes;
  for (size_t call = 1;; ++call) {
    SCOPED_TRACE(call);
    startAfresh({"a", "b"});
    const Trace trace = traced([&] { store("c"); }, call);
    store("d");

    const std::string found = drain({"a", "b", "c", "d"});
    EXPECT_EQ(requestFiles(), Texts{}) << "what no entry names is removed";
    if (!trace.wasKilled) {
      EXPECT_EQ(found, "abcd");
      EXPECT_EQ(trace.changes, "write fsync fsync write fsync fsync write fsync fsync unlink ");
      break;
    }
    ++outcomes[found];
  }
  EXPECT_EQ(outcomes.size(), 2U);
  EXPECT_TRUE(outcomes["abd"] > 0 && outcomes["abcd"] > 0);
}

TEST_F(TracedStore, AProcessKilledAnywhereInAStoreLosesNothingToAStoreUnderOtherRecords) {
  server(kWorldPay);
  for (size_t call = 1;; ++call) {
    SCOPED_TRACE(call);
    for (const auto& file : fs::directory_iterator{"."}) {
      if (file.path().filename().native().starts_with("wp_")) fs::remove(file);
    }
    store("a");
    const Trace trace = traced([&] { store("c"); }, call);
    fs::create_directory("other");
    setWorldPayFilePath("other", 5);
    store("d");
    setWorldPayFilePath(nullptr, 0);
    fs::remove_all("other");
    // The killed store's entry, once written, keeps its file beside those of a and d.
    if (has(contentOf("wp_records.txt"), "\"memo\": \"c\"")) {
      EXPECT_EQ(requestFiles().size(), 3U);
    }

    const std::string printed = printedBy([] {
      while (forward("") == 0) EXPECT_TRUE(finalAnswer().value().isApproval());
    });
    EXPECT_FALSE(has(printed, "Could not find file")) << printed;
    if (!trace.wasKilled) break;
  }
}

TEST_F(TracedStore, AStoreOnADiskThatFailsIsWhollyThereOrWhollyAbsentAsReported) {
  if (!kCanFailCalls) GTEST_SKIP() << "calls are made to fail on x86-64 only";
  constexpr int kStored = 0;
  constexpr int kReportedFailed = 1;
  std::set<std::string> outcomes;
  for (size_t call = 1;; ++call) {
    SCOPED_TRACE(call);
    startAfresh({"a", "b"});
    const Trace trace = traced(
        [&] {
          data.StoreOnly = 1;
          put(data.Memo, "c");
          start();
          _exit(finalAnswer() ? kReportedFailed : kStored);
        },
        call, Fault::kDiskFails);

    const std::string found = drain({"a", "b", "c"});
    EXPECT_EQ(found, trace.exitCode == kStored ? "abc" : "ab") << trace.exitCode << trace.changes;
    EXPECT_EQ(requestFiles(), Texts{}) << "what no entry names is removed";
    if (!trace.hasFailed) break;
    outcomes.insert(found);
  }
  EXPECT_EQ(outcomes, (std::set<std::string>{"ab", "abc"}));
}

TEST_F(TracedStore, AProcessKilledAnywhereInARemovalLosesNoOtherRequest) {
  std::map<std::string, int> outcomes;
  for (size_t call = 1;; ++call) {
    SCOPED_TRACE(call);
    startAfresh({"a", "b", "c"});
    const Trace trace = traced([] { remove("b"); }, call);

    const std::string found = drain({"a", "b", "c"});
    EXPECT_EQ(requestFiles(), Texts{}) << "what no entry names is removed";
    if (!trace.wasKilled) {
      EXPECT_EQ(found, "ac");
      EXPECT_EQ(trace.changes, "rename truncate fsync write fsync rename fsync unlink ");
      break;
    }
    ++outcomes[found];
  }
  EXPECT_EQ(outcomes.size(), 2U);
  EXPECT_TRUE(outcomes["abc"] > 0 && outcomes["ac"] > 0);
}

/// What the gateway received, by the TransactionID of each request.
std::map<std::string, int> postsTo(Server& gateway) {
  std::map<std::string, int> posts;
  for (auto& request : gateway.takeReceived()) {
    if (request["method"] == "POST")
      ++posts[std::string{gateway::xmlValue(request["body"], "TransactionID")}];
  }
  return posts;
}

/// The TransactionIDs of the requests whose files are on disk.
std::set<std::string> storedSales() {
  std::set<std::string> sales;
  for (const auto& file : fs::directory_iterator{"."}) {
    if (!has(file.path().native(), "_trans_")) continue;
    sales.insert(std::string{gateway::xmlValue(contentOf(file.path()), "TransactionID")});
  }
  return sales;
}

TEST_F(TracedStore,
       EverySaleThatTheApplicationWasToldIsStoredIsPostedOnceWhateverBefallsItsProcess) {
  // A and B are stored. Then a process stores C and forwards the oldest, and a fault befalls it at
  // one of its file calls: it is killed, or from there on the disk fails or is full. The next
  // process forwards whatever is left. The gateway answers in its own style or in another
  // well-formed one.
  constexpr int kToldStored = 1;
  constexpr int kToldSettled = 2;
  const std::string otherStyle =
      "<?xml version=\"1.0\"?>\n<CreditCardVoidResponse "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" xmlns=\"urn:t\">"
      "<ExpressResponseCode>0</ExpressResponseCode></CreditCardVoidResponse>";
  server(kWorldPay);
  std::vector<Fault> faults{Fault::kKilled};
  if (kCanFailCalls) faults.insert(faults.end(), {Fault::kDiskFails, Fault::kDiskFull});
  for (const Fault fault : faults) {
    for (size_t call = 1;; ++call) {
      SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + " at " + std::to_string(call));
      for (const auto& file : fs::directory_iterator{"."}) {
        if (file.is_regular_file() && !has(file.path().native(), "pki")) fs::remove(file);
      }
      for (const char* sale : {"A", "B"}) {
        put(data.TransactionID, sale);
        store(sale);
      }
      if (call % 2 == 0) server(kWorldPay).answer(otherStyle);
      const Trace trace = traced(
          [&] {
            put(data.TransactionID, "C");
            data.StoreOnly = 1;
            start();
            const int told = finalAnswer() ? 0 : kToldStored;
            _exit(told | (forward("") == 0 ? kToldSettled : 0));
          },
          call, fault);
      const bool isKnown = !trace.wasKilled && trace.exitCode >= 0;
      const std::map<std::string, int> first = postsTo(server(kWorldPay));
      const std::set<std::string> left = storedSales();
      while (forward("") == 0) {
      }
      while (events<Answer>().poll()) {
      }
      std::map<std::string, int> all = postsTo(server(kWorldPay));
      for (const auto& [sale, count] : first) all[sale] += count;

      // The ledger.
      std::set<std::string> toldStored{"A", "B"};
      if (isKnown && (trace.exitCode & kToldStored) != 0) toldStored.insert("C");
      for (const std::string& sale : toldStored) EXPECT_GE(all[sale], 1) << sale;
      if (isKnown && (trace.exitCode & kToldStored) == 0) {
        EXPECT_EQ(all["C"], 0);
      }
      // Posted twice only when the process ended between the post and the removal, or the disk
      // refused the removal; not for want of room.
      const bool mayStay = trace.wasKilled || fault == Fault::kDiskFails;
      for (const auto& [sale, count] : first) {
        EXPECT_TRUE(mayStay || !left.contains(sale)) << sale;
        EXPECT_EQ(all[sale], left.contains(sale) ? 2 : 1) << sale;
        if (isKnown && (trace.exitCode & kToldSettled) != 0) {
          EXPECT_FALSE(left.contains(sale));
        }
      }
      for (const auto& [sale, count] : all) EXPECT_LE(count, first.contains(sale) ? 2 : 1);
      EXPECT_EQ(requestFiles(), Texts{});
      EXPECT_EQ(contentOf("wp_records.txt"), "");
      if (!trace.wasKilled && !trace.hasFailed) break;
    }
  }
}

/// What the WorldNet stand-in received: by TransactionID, the API key of each post's token.
std::map<std::string, Texts> keysOfPosts(Server& gateway) {
  constexpr std::string_view kBearer = "Authorization: Bearer ";
  constexpr std::string_view kPayments = "/payments/";
  std::vector<Server::Record> received = gateway.takeReceived();
  const std::vector<Server::Record> keys = gateway.command("keys");
  std::map<std::string, Texts> posts;
  for (auto& request : received) {
    if (request["method"] != "PATCH") continue;
    const std::string& path = request["path"];
    const size_t sale = path.find(kPayments) + kPayments.size();
    const std::string& headers = request["headers"];
    const size_t bearer = headers.find(kBearer) + kBearer.size();
    const std::string token = headers.substr(bearer, headers.find('\n', bearer) - bearer);
    const auto key = keys.empty() ? std::nullopt : std::optional{keys[0].find(token)};
    posts[path.substr(sale, path.find('/', sale) - sale)].push_back(
        key && *key != keys[0].end() ? (*key)->second : "no key");
  }
  return posts;
}

TEST_F(TracedStore, EverySaleGoesOutOnceUnderItsOwnMerchantsKeyWhateverBefallsItsProcess) {
  // The stored voids of three merchants. A process forwards A on one thread and B on another, each
  // with its merchant's key, and a fault befalls it at one of its first thread's file calls. The
  // next process forwards whatever is left, each with its own key.
  const Texts sales{"A", "B", "C"};
  const auto forwardWithKey = [](const std::string& sale) {
    const std::string key = "KEY_" + sale;
    return forwardTransaction_WorldNet(key.c_str(), lengthOf(key), recordAnswer, sale.c_str(),
                                       lengthOf(sale), nullptr, 0, 0);
  };
  server(kWorldNet);
  std::vector<Fault> faults{Fault::kKilled};
  if (kCanFailCalls) faults.push_back(Fault::kDiskFull);
  for (const Fault fault : faults) {
    for (size_t call = 1;; ++call) {
      SCOPED_TRACE(std::to_string(static_cast<int>(fault)) + " at " + std::to_string(call));
      for (const auto& file : fs::directory_iterator{"."}) {
        if (file.is_regular_file() && !has(file.path().native(), "pki")) fs::remove(file);
      }
      for (const std::string& sale : sales) {
        put(data.TransactionID, sale);
        store(sale, kWorldNet);
      }
      const Trace trace = traced(
          [&] {
            std::thread other{[&] { forwardWithKey("B"); }};
            forwardWithKey("A");
            other.join();
            _exit(0);
          },
          call, fault);
      for (const std::string& sale : sales) forwardWithKey(sale);
      while (events<Answer>().poll()) {
      }

      // The ledger: every sale goes out under its own key, once, or twice when the process ended
      // between its post and its removal.
      const std::map<std::string, Texts> posts = keysOfPosts(server(kWorldNet));
      for (const auto& [sale, keys] : posts) {
        for (const std::string& key : keys) EXPECT_EQ(key, "KEY_" + sale);
      }
      for (const std::string& sale : sales) {
        const size_t count = posts.contains(sale) ? posts.at(sale).size() : 0;
        EXPECT_GE(count, 1U) << sale;
        EXPECT_LE(count, trace.wasKilled && sale != "C" ? 2U : 1U) << sale;
      }
      EXPECT_EQ(requestFiles(), Texts{});
      EXPECT_EQ(contentOf("wn_records.txt"), "");
      if (!trace.wasKilled && !trace.hasFailed) break;
    }
  }
}

TEST_F(Durability, AnEntryTornAtAnyByteHidesNoOther) {
  startAfresh({"a", "b", "c"});
  const std::string records = contentOf("wp_records.txt");
  const size_t size = records.size() / 3;
  const auto torn = [&](size_t length) {
    return records.substr(0, size + length) + records.substr(2 * size);
  };

  for (size_t length = 0; length < size - 1; ++length) {
    const std::string text = torn(length);
    std::string_view rest = text;
    std::string memos;
    while (const auto entry = nextEntry(gateway::Gateway::kWorldPay, rest)) memos += entry->memo;
    ASSERT_EQ(memos, "ac") << length;
  }
  writeFile("wp_records.txt", torn(size / 2));
  EXPECT_EQ(drain({"c", "b", "a"}), "ca");

  writeFile("wp_records.txt", "\"timestamp\": \"2024");
  store("d");
  EXPECT_TRUE(contentOf("wp_records.txt").starts_with("\"timestamp\": \"2024\n\"timestamp\""));
}

TEST_F(Durability, AFullDiskIsReportedAndLeavesNoEntry) {
  startAfresh(Texts(10, "a"));
  const std::string records = contentOf("wp_records.txt");
  std::signal(SIGXFSZ, SIG_IGN);
  rlimit usual{};
  getrlimit(RLIMIT_FSIZE, &usual);

  // Too little for the request's file, and for all but the last byte of its entry.
  for (const size_t room : {size_t{100}, records.size() / 10 * 11 - 1}) {
    const rlimit full{room, usual.rlim_max};
    setrlimit(RLIMIT_FSIZE, &full);
    const int result = start();
    setrlimit(RLIMIT_FSIZE, &usual);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(finalAnswer().value().code, 10);
    EXPECT_EQ(contentOf("wp_records.txt"), records);
  }
}

TEST_F(TracedStore, AStoreDoesNoMoreWorkBehindManyOthers) {
  // All in one millisecond, so that every identifier is taken too.
  startAfresh({"a"});
  const size_t behindOne = traced([&] { store("b"); }).fileCalls;
  startAfresh(Texts(100, "a"));
  EXPECT_EQ(traced([&] { store("b"); }).fileCalls, behindOne);
}

}  // namespace
}  // namespace nvk::test

#include "gateway/store/store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>

#include "gateway/store/records.h"
#include "support/calendar.h"
#include "support/console.h"
#include "support/fair_lock.h"
#include "support/file.h"
#include "support/shared.h"
#include "support/text.h"

namespace nvk::gateway {
namespace {

constexpr const char* kWorkingDirectory = "./";

Shared<std::string> wpFilePath;

/// Held while the files change: a removal would else drop the entry that a store is adding.
FairLock changingFiles;

/// The milliseconds that the latest identifiers have used up in one run. Stores that come faster
/// than the clock go on behind it instead of trying each of them again.
struct TakenRun {
  WallTime first;
  WallTime last;
};

std::array<TakenRun, 2> takenRuns;  // By gateway, and under changingFiles.

/// The files of requests that the gateway has answered and that are still stored, as on a full
/// disk.
using Paths = std::set<std::string>;
Shared<Paths> answered;

void printCannotOpen(const std::string& name) { print("Could not open file %s\n", name.c_str()); }

bool writeToDisk(const File& file, std::string_view content) {
  return writeAll(file.get(), asBytes(content)) && fsync(fileno(file.get())) == 0;
}

/// A file's name is on disk only when its folder is.
bool flushFolder(const std::string& folder) {
  const int descriptor = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return false;
  // Some file systems have nothing to flush for a folder, and say so.
  const bool flushed = fsync(descriptor) == 0 || errno == EINVAL;
  close(descriptor);
  return flushed;
}

/// Gives the request's file the settled name and empties it, or failing the first empties it under
/// its own name, which an entry still names. None of that needs room on the disk. True once the
/// request's file holds nothing that could be posted.
bool settle(const std::string& request, const std::string& settled) {
  if (std::rename(request.c_str(), settled.c_str()) == 0) {
    // The card's data goes at once; the name alone says that the request is settled.
    if (truncate(settled.c_str(), 0) != 0) print("Could not empty %s\n", settled.c_str());
  } else if (errno != ENOENT && truncate(request.c_str(), 0) != 0 && errno != ENOENT) {
    return false;
  }
  return flushFolder(kWorkingDirectory);
}

bool isEmptyFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) && std::filesystem::is_empty(path, error) &&
         !error;
}

bool endsInsideLine(const std::string& path) {
  const File file = openForReading(path.c_str());
  return file && std::fseek(file.get(), -1, SEEK_END) == 0 && std::fgetc(file.get()) != '\n';
}

}  // namespace

void setRecordsFolder(std::string_view folder) { wpFilePath.store(std::string{folder}); }

std::string scrambled(std::string text, std::string_view password) {
  if (password.empty()) return text;
  for (size_t i = 0; i < text.size(); ++i) text[i] ^= password[i % password.size()];
  return text;
}

std::optional<std::string> readScrambled(const std::string& path, std::string_view password) {
  const std::optional<std::string> content = readFile(path.c_str());
  if (content) return scrambled(*content, password);
  printCannotOpen(path);
  return std::nullopt;
}

Store::Store(Gateway gateway)
    : gateway_(gateway),
      prefix_(gateway == Gateway::kWorldNet ? "wn" : "wp"),
      folder_(wpFilePath.load()),
      recordsName_(prefix_ + "_records.txt") {
  if (folder_.empty()) folder_ = kWorkingDirectory;
  if (!folder_.ends_with('/')) folder_ += '/';
}

bool Store::add(const Transaction& transaction, const std::string& request) const {
  const Destination destination = destinationOf(transaction);
  const std::optional<std::string> url = destination.url();
  if (!url) return false;

  const WorldPayData& record = transaction.record;
  const std::string_view password = fieldText(record.FilePassword);
  const std::lock_guard lock{changingFiles};
  finishInterruptedStore();
  const std::optional<WallTime> time = writeRequest(scrambled(request, password));
  if (!time) return false;
  const std::string id = identifierOf(*time);
  const bool isStored =
      append(id, entryText(gateway_, {.timestamp = timeStamp(*time),
                                      .id = id,
                                      .name = transaction.card.transName,
                                      .pan = transaction.card.PAN,
                                      .amount = fieldText(record.TransactionAmount),
                                      .transactionID = fieldText(record.TransactionID),
                                      .encrypted = password.empty() ? "false" : "true",
                                      .url = *url,
                                      .method = destination.method,
                                      .memo = fieldText(record.Memo)}));
  if (isStored) {
    unlink(storingPath().c_str());
  } else {
    discard(id);
  }
  return isStored;
}

Store::Search Store::find(std::string_view key) const {
  using First = Search::First;
  std::vector<StoredRequest> settled;
  First first = First::kNone;
  Search search = find(key, [&](const StoredRequest& stored) {
    const bool isDone = isSettled(stored);
    const bool isOutOfReach = !isDone && isLost(stored);
    if (first == First::kNone) {
      first = isDone ? First::kSettled : isOutOfReach ? First::kOutOfReach : First::kFound;
    }
    if (isDone) settled.push_back(stored);
    if (isOutOfReach) print("Could not find file %s\n", requestPath(stored.id).c_str());
    return isDone || isOutOfReach;
  });
  for (size_t at = 0; at < settled.size(); ++at) {
    const bool isGone = removeRecordAndFile(settled[at]) == Removal::kGone;
    if (at == 0 && !isGone && first == First::kSettled) first = First::kSettledStays;
  }
  search.first = first;
  return search;
}

Store::Search Store::find(std::string_view key, const PassOver& passOver) const {
  const std::lock_guard lock{changingFiles};
  finishInterruptedStore();
  const std::optional<std::string> records = readFile((folder_ + recordsName_).c_str());
  if (!records) {
    print("Can not open the %s records\n", nameOf(gateway_));
    return {.found = std::nullopt, .hasRecords = false};
  }

  const std::string wanted = asEntryValue(key);
  std::string_view rest = *records;
  while (const std::optional<Entry> entry = nextEntry(gateway_, rest)) {
    if (!key.empty() && entry->id != wanted && entry->memo != wanted) continue;
    StoredRequest stored{std::string{entry->id}, contains(entry->encrypted, "true"),
                         std::string{entry->url}, std::string{entry->method}};
    if (!passOver(stored)) return {stored};
  }
  return {};
}

std::optional<std::string> Store::read(const StoredRequest& stored,
                                       std::string_view password) const {
  return readScrambled(requestPath(stored.id), password);
}

bool Store::isLost(const StoredRequest& stored) const {
  std::error_code error;
  return !std::filesystem::exists(requestPath(stored.id), error) && !error;
}

bool Store::isSettled(const StoredRequest& stored) const {
  const std::string request = requestPath(stored.id);
  std::error_code error;
  // A store writes the request before its entry, so an entry never names an empty file of its own.
  // One that this process could not remove counts only while its file is in reach: from another
  // working directory the entry must go on naming the file that holds its card data.
  if (isLost(stored)) return std::filesystem::is_regular_file(settledPath(stored.id), error);
  return answered.load().contains(request) || isEmptyFile(request);
}

Store::Removal Store::removeRecordAndFile(const StoredRequest& stored) const {
  const std::lock_guard lock{changingFiles};
  // The request is settled first, which needs no room on the disk, so that it can never be posted
  // again even when its entry has to stay: a later find() passes over that entry and removes it.
  const std::string request = requestPath(stored.id);
  const std::string settled = settledPath(stored.id);
  if (!settle(request, settled)) {
    print("Could not remove %s\n", request.c_str());
    return Removal::kRefused;
  }
  answered.with([&](Paths& paths) { paths.erase(request); });
  if (!removeEntry(stored.id)) return Removal::kSettled;
  // Whichever name the emptied file kept, no entry names it now.
  if (unlink(settled.c_str()) != 0) unlink(request.c_str());
  return Removal::kGone;
}

Store::Removal Store::removeAnswered(const StoredRequest& stored) const {
  answered.with([&](Paths& paths) { paths.insert(requestPath(stored.id)); });
  return removeRecordAndFile(stored);
}

bool Store::removeEntry(std::string_view id) const {
  const std::string path = folder_ + recordsName_;
  // Read again: more may have been stored since the request was found.
  std::optional<std::string> records = readFile(path.c_str());
  if (!records) return false;
  std::string_view rest = *records;
  std::optional<Entry> entry = nextEntry(gateway_, rest);
  while (entry && entry->id != id) entry = nextEntry(gateway_, rest);
  if (!entry) return true;
  records->erase(entry->whole.data() - records->data(), entry->whole.size());
  if (replaceRecords(*records)) return true;
  print("Could not remove %.*s from %s\n", lengthOf(id), id.data(), recordsName_.c_str());
  return false;
}

std::string Store::requestPath(std::string_view id) const {
  return prefix_ + "_trans_" + std::string{id} + ".txt";
}

std::string Store::settledPath(std::string_view id) const {
  return prefix_ + "_settled_" + std::string{id} + ".txt";
}

std::string Store::storingPath() const { return prefix_ + "_storing.txt"; }

void Store::discard(std::string_view id) const {
  const std::string request = requestPath(id);
  if (unlink(request.c_str()) == 0 || errno == ENOENT) unlink(storingPath().c_str());
}

void Store::finishInterruptedStore() const {
  const std::string marker = storingPath();
  const std::optional<std::string> mark = readFile(marker.c_str());
  if (!mark) return;
  // The identifier, and the folder of the records that were to name it, which need not be ours.
  const size_t end = mark->find('\n');
  const std::string id = mark->substr(0, end);
  const std::string folder = end == std::string::npos ? folder_ : mark->substr(end + 1);
  if (!isIdentifier(id) || folder.empty()) {
    unlink(marker.c_str());
    return;
  }
  // Its file is the store's own only if the records do not name it. Records that cannot be read
  // might, so the file stays until they can.
  const std::string path = folder + recordsName_;
  const std::optional<std::string> records = readFile(path.c_str());
  const bool isAbsent = !records && access(path.c_str(), F_OK) != 0 && errno == ENOENT;
  if (!records && !isAbsent) return;
  if (isAbsent || !holds(*records, id)) {
    discard(id);
  } else {
    unlink(marker.c_str());
  }
}

/// Writes the file under the first identifier that is free, and returns the time which that names.
/// The file is named on disk, in storingPath(), before it exists, so that whatever becomes of this
/// process the next store or forward can remove it, unless an entry names it.
std::optional<WallTime> Store::writeRequest(const std::string& content) const {
  TakenRun& run = takenRuns[static_cast<size_t>(gateway_)];
  WallTime time = std::chrono::floor<Millis>(wallClock());
  if (time >= run.first && time <= run.last) {
    time = run.last + 1ms;
  } else {
    run.first = time;
  }

  for (;; time += 1ms) {
    run.last = time;
    const std::string id = identifierOf(time);
    if (isTaken(id)) continue;
    if (!markStoring(id)) {
      printCannotOpen(storingPath());
      unlink(storingPath().c_str());
      return std::nullopt;
    }
    const std::string path = requestPath(id);
    const File file = createPrivateFile(path.c_str(), IfExists::kFail);
    if (!file && errno == EEXIST) continue;
    if (file && writeToDisk(file, content) && flushFolder(kWorkingDirectory)) return time;

    printCannotOpen(path);
    if (file) {
      discard(id);
    } else {
      unlink(storingPath().c_str());
    }
    return std::nullopt;
  }
}

bool Store::isTaken(std::string_view id) const {
  std::error_code error;
  return std::filesystem::exists(settledPath(id), error);
}

bool Store::replaceRecords(const std::string& records) const {
  const std::string temporary = folder_ + "tmp_" + recordsName_;
  const File file = createPrivateFile(temporary.c_str());
  if (file && writeToDisk(file, records) &&
      std::rename(temporary.c_str(), (folder_ + recordsName_).c_str()) == 0) {
    return flushFolder(folder_);
  }
  if (file) unlink(temporary.c_str());
  return false;
}

bool Store::markStoring(std::string_view id) const {
  const File file = createPrivateFile(storingPath().c_str());
  return file && writeToDisk(file, std::string{id} + '\n' + folder_) &&
         flushFolder(kWorkingDirectory);
}

bool Store::holds(std::string_view id) const {
  return holds(readFile((folder_ + recordsName_).c_str()).value_or(""), id);
}

bool Store::holds(std::string_view records, std::string_view id) const {
  std::string_view rest = records;
  while (const std::optional<Entry> entry = nextEntry(gateway_, rest)) {
    if (entry->id == id) return true;
  }
  return false;
}

bool Store::append(std::string_view id, std::string entry) const {
  const std::string path = folder_ + recordsName_;
  const File file = createPrivateFile(path.c_str(), IfExists::kAppend);
  if (!file) {
    printCannotOpen(recordsName_);
    return false;
  }
  // Unbuffered, so that nothing of a write that failed can follow when the file is closed.
  std::setvbuf(file.get(), nullptr, _IONBF, 0);
  if (endsInsideLine(path)) entry.insert(0, "\n");
  const off_t sizeBefore = lseek(fileno(file.get()), 0, SEEK_END);
  if (writeToDisk(file, entry) && flushFolder(folder_)) return true;

  // The application, told of a failure, will charge the card again, so no entry may remain: what
  // was written is cut off, or else the records as they were are put in place whole. Should both
  // fail, the file says what happened.
  const std::optional<std::string> records = readFile(path.c_str());
  const bool isUndone =
      sizeBefore >= 0 && (ftruncate(fileno(file.get()), sizeBefore) == 0 ||
                          (records && replaceRecords(records->substr(0, sizeBefore))));
  if (!isUndone && holds(id)) {
    print("Stored %.*s, but %s may not be on disk\n", lengthOf(id), id.data(),
          recordsName_.c_str());
    return true;
  }
  print("Could not write %s\n", recordsName_.c_str());
  return false;
}

}  // namespace nvk::gateway

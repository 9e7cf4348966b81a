// The requests that wait on disk to be forwarded.
//
// A request counts as stored while the records file has its entry and its own file is on disk. Its
// file is therefore on disk before the entry is, and goes first when it is removed: it is settled,
// that is renamed to a name of its own and emptied, or where it cannot be renamed emptied under its
// own, and deleted once the entry is gone. An entry whose request's file is missing goes only when
// its settled file is there: the file may just be out of reach, as from another working directory,
// and an entry must name it until it has gone. A store that fails or is cut off leaves no file
// behind for long: the next store or forward removes it.
#pragma once

#include <functional>

#include "gateway/posting.h"
#include "support/clock.h"

namespace nvk::gateway {

/// Of both gateways' records files; empty for the working directory.
void setRecordsFolder(std::string_view folder);

/// Scrambles a text or unscrambles it. Without a password it stays as it is.
std::string scrambled(std::string text, std::string_view password);

/// Reads a request's file; nothing, and a line on the console, when that fails.
std::optional<std::string> readScrambled(const std::string& path, std::string_view password);

/// What a forward needs of an entry.
struct StoredRequest {
  std::string id;
  bool isScrambled;
  std::string url;
  std::string method;
};

/// One gateway's requests, in the folder that was set at the construction. What fails is said on
/// the console.
class Store {
 public:
  explicit Store(Gateway gateway);

  /// True once both files are on disk, or when the records hold the entry all the same: what the
  /// caller is told is what a forward will find. Takes the same time however many requests there
  /// are, unless the disk fails.
  [[nodiscard]] bool add(const Transaction& transaction, const std::string& request) const;

  /// What find() came to.
  struct Search {
    /// What became of the first entry that the key matched, which is the one that a deletion is
    /// for: the entries passed over are not.
    enum class First {
      kNone,
      kFound,         ///< It is `found`.
      kSettled,       ///< It was settled, and its entry is gone now.
      kSettledStays,  ///< It was settled, but its entry could not be removed yet.
      kOutOfReach,    ///< Its request's file is missing, and it stays.
    };

    std::optional<StoredRequest> found;
    bool hasRecords = true;  ///< False when they could not be read.
    First first = First::kNone;
  };

  /// The oldest whose identifier or memo is `key`, or the oldest of all for an empty key, among the
  /// requests whose files are in reach. It passes over those whose file is missing, and says so on
  /// the console: they stay. It passes over those that are settled but still have their entries
  /// too, and tries again to remove them.
  Search find(std::string_view key) const;

  std::optional<std::string> read(const StoredRequest& stored, std::string_view password) const;

  enum class Removal {
    kRefused,  ///< The request's file could not be settled, and the request is as it was.
    kSettled,  ///< It can never be posted again, but its entry stays, as on a full disk.
    kGone,     ///< Its entry and its file are gone.
  };

  /// Settles the request's file, then removes its entry; the settled file goes once the entry has.
  Removal removeRecordAndFile(const StoredRequest& stored) const;

  /// Removes a request that must not be posted again. If it has to stay, this process remembers.
  [[nodiscard]] Removal removeAnswered(const StoredRequest& stored) const;

 private:
  /// Whether its request's file is known to be missing, rather than unreadable.
  bool isLost(const StoredRequest& stored) const;

  std::string requestPath(std::string_view id) const;
  std::string settledPath(std::string_view id) const;
  std::optional<WallTime> writeRequest(const std::string& content) const;
  /// Whether a settled file names the identifier: its entry may still be in the records, and a
  /// request stored under it would be posted for that entry and its own entry never.
  bool isTaken(std::string_view id) const;
  /// True when the records hold the entry, which failures cannot leave half there.
  bool append(std::string_view id, std::string entry) const;

  /// Puts the records in place whole, as a new file renamed over the old.
  bool replaceRecords(const std::string& records) const;

  bool holds(std::string_view id) const;
  bool holds(std::string_view records, std::string_view id) const;

  // A store in progress names its request's file, and the folder of its records, in a file of
  // its own.
  std::string storingPath() const;
  bool markStoring(std::string_view id) const;
  /// Removes the request's file, and the mark once that is done.
  void discard(std::string_view id) const;
  /// Removes the file of a store that was cut off before its entry was written. Under
  /// changingFiles.
  void finishInterruptedStore() const;

  using PassOver = std::function<bool(const StoredRequest&)>;
  Search find(std::string_view key, const PassOver& passOver) const;

  /// Whether the request is known to have been answered or deleted: its file is missing and its
  /// settled file there, or its file is empty, or this process could not remove it and it is in
  /// reach.
  bool isSettled(const StoredRequest& stored) const;

  /// True once the records lack the entry. Under changingFiles. Said on the console when it fails.
  bool removeEntry(std::string_view id) const;

  Gateway gateway_;
  std::string prefix_;
  std::string folder_;  ///< With its final slash.
  std::string recordsName_;
};

}  // namespace nvk::gateway

// The records file, which lists the stored requests of one gateway, oldest first.
#pragma once

#include "gateway/transaction.h"
#include "support/clock.h"

namespace nvk::gateway {

struct Entry {
  std::string_view timestamp = {};
  std::string_view id = {};
  std::string_view name = {};
  std::string_view pan = {};
  std::string_view amount = {};
  std::string_view transactionID = {};
  std::string_view accountToken = {};      ///< Always empty.
  std::string_view paymentAccountID = {};  ///< Always empty.
  std::string_view encrypted = {};
  std::string_view url = {};
  std::string_view method = {};
  std::string_view memo = {};

  std::string_view whole = {};  ///< Of one that was read: all its lines.
};

/// The time stamp, fit for a file's name.
std::string identifierOf(WallTime time);

/// Whether the text has the form of identifierOf(), and so names no other file.
bool isIdentifier(std::string_view text);

/// A value as an entry holds it: with blanks for whatever could end it or its line.
std::string asEntryValue(std::string_view value);

std::string entryText(Gateway gateway, const Entry& entry);

/// Takes the next entry off the front of `records`, as views of that text. It passes over entries
/// that are torn, or whose `id` is not of the form of identifierOf() and so may name any file.
std::optional<Entry> nextEntry(Gateway gateway, std::string_view& records);

}  // namespace nvk::gateway

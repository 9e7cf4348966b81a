// What a configuration file asks for.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace nvk::config {

using Data = std::vector<uint8_t>;

struct TerminalData {
  uint8_t majorConfiguration = 0;
  Data tlv;
};

struct ContactApplication {
  Data aid;
  Data tlv;
};

struct ContactlessApplication {
  Data aid;
  Data record;
  std::optional<Data> plainerRecord;  ///< For a reader that refuses the first.
};

struct Group {
  uint8_t number = 0;  ///< Group 0 is the contactless terminal data.
  Data tlv;
};

struct Revocations {
  std::optional<Data> entries;  ///< As emv_setCRL takes them. Without, the list is only emptied.
};

enum class Encryption : uint8_t { kTdes = 0, kAes = 1, kTransArmorTdes = 2 };

/// Which items of the reader's identity go into its terminal data.
struct IdentityItems {
  bool dfed22 = false;
  bool serialNumber = false;
};

/// A part that is absent is to be kept as the reader has it.
struct Description {
  IdentityItems identityItems;
  bool resetsFirst = true;
  Data source;
  std::optional<TerminalData> terminalData;
  std::optional<std::vector<Data>> contactKeys;
  std::optional<std::vector<ContactApplication>> contactApplications;
  std::optional<std::vector<Data>> contactlessKeys;
  std::optional<std::vector<Group>> groups;
  std::optional<std::vector<ContactlessApplication>> contactlessApplications;
  Encryption encryption = Encryption::kTdes;
  bool encryptsSwipes = false;
  bool encryptsChipData = false;
  std::optional<Revocations> revocations;
};

/// The first thing that is wrong with a file, as a line for the console.
struct Complaint {
  std::string text;
};

/// Reads and checks a whole file. Whatever it describes is short enough to be sent.
std::variant<Description, Complaint> describe(std::string_view text);

}  // namespace nvk::config

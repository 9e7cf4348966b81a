#include "admin/config_file/description.h"

#include "admin/config_file/identity.h"
#include "admin/config_file/layout.h"
#include "admin/config_file/scanner.h"
#include "emv/kernel/dialect.h"

namespace nvk::config {
namespace {

using Text = Scanner::Text;

constexpr Text kTrue = "true";
constexpr size_t kSourceDigits = 4;
constexpr unsigned kHighestIcsType = 99;
constexpr size_t kMostBytes = Scanner::kMostDigits / 2;

/// What a command of the contact kernel has room for behind one count or length.
constexpr size_t kMostCountedBytes = kernel::kLongestCommand - kernel::kCountSize;

// ---- Tables

constexpr Text kContactSection = R"("contact": {)";
constexpr Text kContactlessSection = R"("contactless": {)";

/// How a table is found, and what the complaints call its parts.
struct Table {
  Text opening;
  Text firstKey;
  Text lastKey;
  Text name;
  Text endName;
  Text firstKeyName;
};

constexpr Text kKeysOpening = R"("capk": [)";
constexpr Text kAidOpening = R"("aid": [)";
constexpr Text kAidsOpening = R"("aids": [)";
constexpr Text kGroupsOpening = R"("configuration_groups": [)";

// clang-format off
constexpr Table kContactKeys{
    kKeysOpening, "name", "modulus", "contact CAPK", "the end of contact CAPK", "name"};
constexpr Table kContactlessKeys{
    kKeysOpening, "name", "modulus", "contactless CAPK", "the end of contactless CAPK", "CAPK name"};
constexpr Table kContactApplications{
    kAidOpening, "name", "value", kAidOpening, "],", "AID name"};
constexpr Table kContactlessApplications{
    kAidsOpening, "name", "value", kAidsOpening, "],", "contactless AID name"};
constexpr Table kGroups{
    kGroupsOpening, "group", "data", kGroupsOpening, "],", "group"};
// clang-format on

/// One of the two sections, which both have a table of keys. It ends where the other begins.
Scanner section(const Scanner& file, Text opening, Text otherOpening) {
  const Text rest = behind(file.text(), opening).value_or("");
  return file.over(rest.substr(0, rest.find(otherOpening)));
}

/// Reads each entry of a table. An entry runs from behind its first key to the next entry's, so
/// that a key which it lacks is not taken from that.
template <typename ReadEntry>
auto readTable(const Scanner& file, const Scanner& place, const Table& table, ReadEntry readEntry) {
  std::vector<std::invoke_result_t<ReadEntry, Scanner&>> entries;
  const std::optional<Text> opened = behind(place.text(), table.opening);
  const std::optional<Text> content = arrayContent(opened.value_or(""));
  file.expect(opened.has_value(), table.name);
  file.expect(content.has_value(), table.endName);
  if (!content) return entries;

  // An empty table passes as long as its first key turns up further on in the file.
  const Text toEndOfFile = file.text().substr(content->data() - file.text().data());
  file.expect(behind(toEndOfFile, table.firstKey).has_value(), table.firstKeyName);

  const auto expectNoStrayEntry = [&](Text between) {
    file.expect(!findKey(between, table.lastKey), table.firstKeyName);
  };
  std::optional<Split> next = findKey(*content, table.firstKey);
  expectNoStrayEntry(next ? next->before : *content);
  while (next) {
    const Text rest = next->after;
    next = findKey(rest, table.firstKey);
    Scanner entry = file.over(next ? next->before : rest);
    entries.push_back(readEntry(entry));
    expectNoStrayEntry(entry.text());
  }
  return entries;
}

// ---- Entries

/// The fields of a key record between its name and its modulus.
constexpr struct {
  Text key;
  size_t digits;
} kKeyFields[] = {{"hash_algorithm", 2},
                  {"encryption_algorithm", 2},
                  {"hash_value", 40},
                  {"exponent", 8},
                  {"modulus_length", 4}};

Data readKey(Scanner& entry, Kernel kernel) {
  Data record = entry.field(entry.quoted(), "name", 2 * kKeyIdSize);

  for (const auto& [key, digits] : kKeyFields) {
    Data field = entry.field(entry.toKey(key).quoted(), key, digits);
    // The contactless kernel has the length the other way round.
    if (key == "modulus_length" && kernel == kContactlessKernel) std::ranges::reverse(field);
    record.insert(record.end(), field.begin(), field.end());
  }
  const Data modulus = entry.bytes(entry.toKey("modulus").nextQuoted(), "modulus",
                                   Scanner::kMostDigits - 2 * record.size());
  record.insert(record.end(), modulus.begin(), modulus.end());
  return record;
}

Data readContactKey(Scanner& entry) { return readKey(entry, kContactKernel); }
Data readContactlessKey(Scanner& entry) { return readKey(entry, kContactlessKernel); }

Data readAid(Scanner& entry) { return entry.bytes(entry.quoted(), "name", 2 * kLongestAid); }

ContactApplication readContactApplication(Scanner& entry) {
  Data aid = readAid(entry);
  entry.check(aid.size() >= kShortestAid, "name", "too short");
  Data tlv = entry.bytes(entry.toKey("value").nextQuoted(), "value");
  entry.check(aid.size() + kernel::kCountSize + tlv.size() <= kMostCountedBytes, "value",
              "too long");
  return {std::move(aid), std::move(tlv)};
}

/// Takes the first item with this tag and length out of a record's digits, and returns it. Only
/// lower-case items are found; that is how a file chooses to have this done.
std::string cutItem(std::string& digits, Text head) {
  const size_t itemSize = head.size() + 2;
  for (size_t at = 0; at + itemSize <= digits.size(); at += 2) {
    if (!Text{digits}.substr(at).starts_with(head)) continue;
    std::string item = digits.substr(at, itemSize);
    digits.erase(at, itemSize);
    return item;
  }
  return "";
}

ContactlessApplication readContactlessApplication(Scanner& entry) {
  constexpr Text kGroupItem = "dfee2d01";     // The reader wants it first.
  constexpr Text kOptionalItem = "dfee4c01";  // Some readers refuse it.

  ContactlessApplication application;
  application.aid = readAid(entry);
  std::string digits{entry.toKey("value").quoted()};
  const std::string group = cutItem(digits, kGroupItem);
  digits.insert(0, group);
  application.record = entry.bytes(digits, "value");
  if (!cutItem(digits, kOptionalItem).empty()) {
    application.plainerRecord = entry.bytes(digits, "value");
  }
  return application;
}

Group readGroup(const Scanner& file, Scanner& entry, IdentityItems items) {
  constexpr size_t kGroupItemSize = kGroupTag.size() + 2;
  Group group;
  group.number = entry.number(entry.unquoted(), "group", UINT8_MAX);
  entry.expect(file.text().find(',', entry.text().data() - file.text().data()) != Text::npos, ",");
  group.tlv = entry.bytes(entry.toKey("data", R"("data")").nextQuoted(), "data");

  const size_t sent = group.number == 0 ? withIdentity(group.tlv, {items.dfed22}, {}).size()
                                        : kGroupItemSize + group.tlv.size();
  entry.check(sent <= kMostBytes, "data", "too long");
  return group;
}

// ---- Single values. Each is the first of its name in the whole file.

bool isOn(const Scanner& file, Text flag) {
  const std::optional<Split> split = findKey(file.text(), flag);
  return split && file.over(split->after).quotedCharacters(kTrue.size()) == kTrue;
}

Data readSource(Scanner file) {
  constexpr Text kKey = "source_01-05";
  const Text digits = file.toKey(kKey, "source 01-05").quotedCharacters(kSourceDigits);
  file.check(digits.size() == kSourceDigits, kKey, "too short");
  return file.bytes(digits, kKey);
}

uint8_t readIcsType(Scanner file) {
  constexpr Text kKey = "terminal_ics_type";
  return file.number(file.toKey(kKey, "terminal ics type").quotedCharacters(2), kKey,
                     kHighestIcsType);
}

Data readTerminalTlv(Scanner file, IdentityItems items) {
  constexpr Text kKey = "terminal_data";
  Data tlv = file.bytes(file.toKey(kKey, "terminal data").nextQuoted(), kKey);
  file.check(withIdentity(tlv, items, {}).size() <= kMostCountedBytes, kKey, "too long");
  return tlv;
}

Encryption readEncryption(Scanner file) {
  const Text name = file.toKey("data_encryption_type", "data encryption type").quoted();
  if (name.starts_with("TransArmor TDES")) return Encryption::kTransArmorTdes;
  return name.starts_with("AES") ? Encryption::kAes : Encryption::kTdes;
}

bool readSwitch(Scanner file, Text key, Text what) {
  return file.toKey(key, what).unquoted().starts_with(kTrue);
}

Revocations readRevocations(Scanner file) {
  constexpr Text kKey = "crl_data";
  constexpr Text kUncountedEnd = "0000";
  if (!findKey(file.text(), kKey)) return {};

  std::string digits{file.toKey(kKey).nextQuoted()};
  std::erase(digits, ',');
  return {file.bytes(digits.append(kUncountedEnd), kKey, 2 * kMostCountedBytes)};
}

void readTables(const Scanner& file, Description& wanted) {
  if (!isOn(file, "keep_all_Contact_CAPK")) {
    wanted.contactKeys = readTable(file, section(file, kContactSection, kContactlessSection),
                                   kContactKeys, readContactKey);
  }
  if (!isOn(file, "keep_all_Contact_AID")) {
    wanted.contactApplications =
        readTable(file, file, kContactApplications, readContactApplication);
  }
  if (!isOn(file, "keep_all_Contactless_CAPK")) {
    wanted.contactlessKeys = readTable(file, section(file, kContactlessSection, kContactSection),
                                       kContactlessKeys, readContactlessKey);
  }
  if (!isOn(file, "keep_all_Configuration_Groups")) {
    wanted.groups = readTable(file, file, kGroups, [&](Scanner& entry) {
      return readGroup(file, entry, wanted.identityItems);
    });
  }
  if (!isOn(file, "keep_all_Contactless_AID")) {
    wanted.contactlessApplications =
        readTable(file, file, kContactlessApplications, readContactlessApplication);
  }
}

}  // namespace

std::variant<Description, Complaint> describe(std::string_view text) {
  Complaint complaint;
  const Scanner file{fieldText(text), complaint};

  Description wanted;
  wanted.identityItems = {isOn(file, "Set_DFED22"), isOn(file, "Set_9F1E")};
  wanted.resetsFirst = !isOn(file, "bypass_Contactless_reset");
  wanted.source = readSource(file);
  if (!isOn(file, "keep_all_terminal_data")) {
    wanted.terminalData =
        TerminalData{readIcsType(file), readTerminalTlv(file, wanted.identityItems)};
  }
  readTables(file, wanted);
  wanted.encryption = readEncryption(file);
  wanted.encryptsSwipes = readSwitch(file, "msr_encryption_enabled", "MSR encryption enabled");
  wanted.encryptsChipData = readSwitch(file, "icc_encryption_enabled", "ICC encryption enabled");
  if (!isOn(file, "keep_all_Contact_CRL")) wanted.revocations = readRevocations(file);

  if (!complaint.text.empty()) return complaint;
  return wanted;
}

}  // namespace nvk::config

/*
 * Runs the input through describe(), which yields either a Complaint or a Description. A complaint
 * must end in a newline, and the same bytes, given to the library as a file, must then fail with
 * 10 and send no request. A description must keep its tables within fixed size limits.
 */
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "admin/config_file/description.h"
#include "tests/harness/fuzz/quiet_reader.h"

using namespace nvk;
using namespace nvk::config;
using namespace nvk::test;

namespace {

template <typename Entry>
std::vector<Entry> entriesOf(const std::optional<std::vector<Entry>>& table) {
  return table.value_or(std::vector<Entry>{});
}

/// A refused file is refused before any command.
void checkRefusalSendsNothing(Bytes input) {
  // The process id keeps fuzzers that run side by side from overwriting each other's file.
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("reader_config_" + std::to_string(getpid()) + ".json"))
                               .string();
  // The stream is a temporary, so the file is flushed and closed by the end of this statement,
  // before the library opens it.
  std::ofstream{path, std::ios::binary}.write(reinterpret_cast<const char*>(input.data()),
                                              static_cast<std::streamsize>(input.size()));
  int result = -1;
  const auto requests = requestsOf(sim::product::kVaq2,
                                   [&] { result = config_setConfigByJsonFile(path.c_str(), 1); });
  // Removed ahead of the check, so that a failed check leaves no file behind.
  std::filesystem::remove(path);
  FUZZ_CHECK(result == 10 && requests.empty());
}

}  // namespace

FUZZ_TARGET(input) {
  const std::variant<Description, Complaint> outcome = describe(asText(input));
  if (const auto* complaint = std::get_if<Complaint>(&outcome)) {
    FUZZ_CHECK(complaint->text.ends_with('\n'));
    checkRefusalSendsNothing(input);
    return;
  }

  const auto& wanted = std::get<Description>(outcome);
  FUZZ_CHECK(wanted.source.size() == 2);
  FUZZ_CHECK(!wanted.terminalData || wanted.terminalData->tlv.size() <= 1022);
  for (const auto& keys : {wanted.contactKeys, wanted.contactlessKeys}) {
    for (const Data& key : entriesOf(keys)) FUZZ_CHECK(inRange(lengthOf(key), 6, 2048));
  }
  for (const auto& [aid, tlv] : entriesOf(wanted.contactApplications)) {
    // The two share one limit: an aid of 16 bytes leaves at most 1004 for its tlv.
    FUZZ_CHECK(inRange(lengthOf(aid), 5, 16) && aid.size() + tlv.size() <= 1020);
  }
  for (const Group& group : entriesOf(wanted.groups)) FUZZ_CHECK(group.tlv.size() <= 2048);
  for (const ContactlessApplication& application : entriesOf(wanted.contactlessApplications)) {
    FUZZ_CHECK(application.record.size() <= 2048);
  }
}

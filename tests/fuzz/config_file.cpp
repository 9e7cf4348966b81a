#include "admin/config_file/description.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;
using namespace nvk::config;

namespace {

template <typename Entry>
std::vector<Entry> entriesOf(const std::optional<std::vector<Entry>>& table) {
  return table.value_or(std::vector<Entry>{});
}

}  // namespace

FUZZ_TARGET(input) {
  const std::variant<Description, Complaint> outcome = describe(asText(input));
  if (const auto* complaint = std::get_if<Complaint>(&outcome)) {
    FUZZ_CHECK(complaint->text.ends_with('\n'));
    return;
  }

  const auto& wanted = std::get<Description>(outcome);
  FUZZ_CHECK(wanted.source.size() == 2);
  FUZZ_CHECK(!wanted.terminalData || wanted.terminalData->tlv.size() <= 1022);
  for (const auto& keys : {wanted.contactKeys, wanted.contactlessKeys}) {
    for (const Data& key : entriesOf(keys)) FUZZ_CHECK(inRange(lengthOf(key), 6, 2048));
  }
  for (const auto& [aid, tlv] : entriesOf(wanted.contactApplications)) {
    FUZZ_CHECK(inRange(lengthOf(aid), 5, 16) && aid.size() + tlv.size() <= 1020);
  }
  for (const Group& group : entriesOf(wanted.groups)) FUZZ_CHECK(group.tlv.size() <= 2048);
  for (const ContactlessApplication& application : entriesOf(wanted.contactlessApplications)) {
    FUZZ_CHECK(application.record.size() <= 2048);
  }
}

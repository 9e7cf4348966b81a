#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Certificates = ReaderTest;

std::string field(const std::string& text) { return be(text.size()) + ascii(text); }

TEST_F(Certificates, SendsEachCommand) {
  connect(NVK_DEVICE_TZ9120);
  const In one{"A1"}, two{"B1B2"}, large{repeat("C3", 300)};
  EXPECT_EQ(ws_loadSSLCert(one.data(), 1, large.data(), 300), 0);
  EXPECT_EQ(ws_deleteSSLCert(two.data(), 2), 0);
  EXPECT_EQ(ws_updateRootCertificate(two.data(), 2, one.data(), 1, two.data(), 2), 0);
  reader().on("85-03", {status(0x0B)});
  EXPECT_EQ(ws_revokeSSLCert(one.data(), 1), 11);
  EXPECT_EQ(sent(), (Texts{"85-01 0100A12C01" + hex(large), "85-02 B1B2",
                           "85-05 0200B1B20100A10200B1B2", "85-03 A1"}));
  expectIdle();
}

TEST_F(Certificates, ChecksInOrderAndSendsNothing) {
  const In part{repeat("11", 70'000)};
  EXPECT_EQ(ws_requestCSR(nullptr), 147);
  connect(NVK_DEVICE_TESSOLY_HID);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(ws_requestCSR(nullptr), 2); }), "");
  EXPECT_EQ(ws_getVersion(nullptr), 23);

  connect(NVK_DEVICE_TZ9120);
  EXPECT_EQ(ws_getVersion(nullptr), 11);
  EXPECT_EQ(ws_loadSSLCert(part.data(), 1, part.data(), 65'537), 13);

  const FlagScope reading{isMSRBusy};
  EXPECT_EQ(ws_requestCSR(nullptr), 5);
  EXPECT_EQ(ws_getCertChainType(nullptr), 5);
  EXPECT_EQ(ws_loadSSLCert(part.data(), 1, part.data(), 0), 5);
  EXPECT_EQ(ws_updateRootCertificate(part.data(), 1, nullptr, 1, part.data(), 1), 5);
  EXPECT_EQ(ws_deleteSSLCert(part.data(), -1), 5);
  EXPECT_EQ(ws_revokeSSLCert(part.data(), 1), 148);
  EXPECT_EQ(sent(), Texts{});
}

TEST_F(Certificates, ReadsASigningRequestAsFarAsItIsWhole) {
  connect(NVK_DEVICE_TZ9120);
  const std::string longest(199, 'x');
  const std::string firstThree = field("NO") + field("") + field(longest);
  const std::string lastTwo = field("e") + field("f");
  const struct {
    std::string rest;
    int code;
    Texts texts;
  } cases[] = {
      {field("d") + lastTwo, 0, {"NO", "", longest, "d", "e", "f"}},
      {"0003 4142", 146, {"NO", "", longest, "-", "-", "-"}},
      {"00", 146, {"NO", "", longest, "-", "-", "-"}},
      {field(longest + 'x') + lastTwo, 146, {"NO", "", longest, "-", "-", "-"}},
  };
  for (const auto& [rest, code, texts] : cases) {
    reader().on("85-00", {ok(firstThree + rest)});
    std::vector fields(6, CSRField{"-", 1});
    EXPECT_EQ(ws_requestCSR(fields.data()), code);
    for (size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i].text, texts[i]);
      EXPECT_EQ(fields[i].length, lengthOf(texts[i]));
    }
  }
}

TEST_F(Certificates, ReadsTheChainType) {
  connect(NVK_DEVICE_TZ9120);
  const struct {
    Replies replies;
    int code;
    int type;
  } cases[] = {{{ok("03")}, 0, 3}, {{ok("0304")}, 0, 0}, {{status(5, "03")}, 5, 0}, {{}, 10, 0}};
  for (const auto& [replies, code, type] : cases) {
    reader().on("85-04", replies);
    int chainType = -1;
    EXPECT_EQ(ws_getCertChainType(&chainType), code);
    EXPECT_EQ(chainType, type);
  }
}

}  // namespace
}  // namespace nvk::test

#include "simulator/kernel_store.h"
#include "tests/harness/reader_cases.h"

namespace nvk::test {
namespace {

using namespace sim;
using ContactlessKernel = ReaderCasesTest;

const std::string kAid = "A0000009990101";
const std::string kAidItem = "9F0607" + kAid;
const std::string kKeyId = "A00000099905";
const std::string kKeyBody = "0101" + repeat("AB", 20) + "00000003" + "0002" + "C1C2";

auto readingGroup(int group) {
  return [=](uint8_t* out, int* length) { return ctls_getConfigurationGroup(group, out, length); };
}

class ContactlessKernelIn : public ReaderCasesTest, public testing::WithParamInterface<int> {
 protected:
  void SetUp() override { store = keepKernels(connect(GetParam())); }

  std::shared_ptr<KernelStore> store;
};

INSTANTIATE_TEST_SUITE_P(Dialect, ContactlessKernelIn, testing::Values(13, 20, 23));

TEST_P(ContactlessKernelIn, ApplicationsAndTerminalDataRoundTrip) {
  // Long enough for the list to take two frames.
  std::string texts;
  for (int number = 1; number <= 12; ++number) {
    const std::string aid = "A000000999" + be(number);
    EXPECT_EQ(with(ctls_setApplicationData, "9F0607" + aid + "DF0164" + repeat("11", 100))(), 0);
    if (number > 1) texts += ascii(aid) + "00";
  }
  EXPECT_EQ(outputOf(of(ctls_retrieveApplicationData, "A0000009990001")),
            "9F0607A0000009990001DF0164" + repeat("11", 100));
  EXPECT_EQ(with(ctls_removeApplicationData, "A0000009990001")(), 0);
  EXPECT_EQ(outputOf(ctls_retrieveAIDList, 2048), texts);

  EXPECT_EQ(ctls_removeAllApplicationData(), 0);
  EXPECT_TRUE(store->contactless.applications.empty());
  EXPECT_EQ(ctls_removeAllApplicationData(), 0) << "with nothing to remove";

  EXPECT_EQ(with(ctls_setTerminalData, "9F1A020578")(), 0);
  EXPECT_EQ(outputOf(ctls_retrieveTerminalData), "9F1A020578");
  expectIdle();
}

TEST_P(ContactlessKernelIn, KeysRoundTrip) {
  const Texts ids{"A00000088801", "A00000088802", kKeyId};
  for (const std::string& id : ids) EXPECT_EQ(with(ctls_setCAPK, id + kKeyBody)(), 0);
  EXPECT_EQ(outputOf(of(ctls_retrieveCAPK, kKeyId)), kKeyBody);

  const auto list = [&] { EXPECT_EQ(outputOf(ctls_retrieveCAPKList), ids[0] + ids[1] + ids[2]); };
  EXPECT_EQ(durationOf(list), 1400ms);
  EXPECT_EQ(outputOf(ctls_retrieveCAPKList, 17), "result 146");

  EXPECT_EQ(with(ctls_removeCAPK, kKeyId)(), 0);
  EXPECT_EQ(outputOf(ctls_retrieveCAPKRIDList), "A000000888");
  EXPECT_EQ(ctls_removeAllCAPK(), 0);
  EXPECT_TRUE(store->contactless.keys.empty());
}

TEST_P(ContactlessKernelIn, GroupsRoundTrip) {
  const bool hasShortTag = GetParam() == NVK_DEVICE_BRAMWAY_III;
  const std::string item = hasShortTag ? "FFE401" : "DFEE2D01";
  const std::string tlv = "9F1B0400001388 9F350122";
  EXPECT_EQ(with(ctls_setConfigurationGroup, item + "03" + tlv)(), 0);
  EXPECT_EQ(with(ctls_setConfigurationGroup, item + "FF" + tlv)(), 0);
  EXPECT_EQ(outputOf(readingGroup(3)), plain(hasShortTag ? tlv : item + "03 9F1B0400001388"));

  EXPECT_EQ(ctls_removeConfigurationGroup(3), 0);
  EXPECT_EQ(outputOf(ctls_getAllConfigurationGroups), plain(item + "FF" + tlv));
}

TEST_F(ContactlessKernel, SendsEachReaderItsOwnCommands) {
  expectByReader(intoBuffer(of(ctls_retrieveApplicationData, kAid)),
                 {{{17, 20}, {"03-04" + kAidItem + "DFEE4F0101"}},
                  {{23}, {"03-04" + kAidItem}},
                  {{1, 21}, {}, 23}});
  expectByReader(with(ctls_removeApplicationData, kAid), {{{17, 20}, {"04-04" + kAidItem}}});
  expectByReader(intoBuffer(readingGroup(3)),
                 {{{11, 13}, {"03-06 FFE40103"}}, {{20, 23}, {"03-06 DFEE2D0103"}}});
  expectByReader([] { return ctls_resetConfigurationGroup(8); },
                 {{{20}, {"04-10 DFEE2D0108"}}, {{17, 23}, {}, 2}, {{1}, {}, 23}});
  expectByReader(with(ctls_setCAPK, kKeyId),
                 {{{23}, {"D0-03" + kKeyId}}, {{20}, {"D0-23 01" + kKeyId}}});
  expectByReader(ctls_removeAllCAPK, {{{23}, {"D0-05"}}, {{20}, {"D0-25 01"}}, {{6}, {}, 23}});
}

TEST_F(ContactlessKernel, AKeyThatWasTurnedStaysSoInTheCallersBuffer) {
  connect(NVK_DEVICE_VAQ2).once("D0-03", {status(0x05)});
  In key{repeat("11", 32) + "0080" + "C1"};
  EXPECT_EQ(ctls_setCAPK(key.data(), key.length()), 0);
  EXPECT_EQ(hex(key), repeat("11", 32) + "8000" + "C1");
  EXPECT_EQ(sent().back(), "D0-03 " + hex(key));
}

TEST_F(ContactlessKernel, NeverCutsWhatDoesNotFit) {
  const struct {
    std::function<int(uint8_t*, int*)> read;
    int lengthAfter;
  } cases[] = {{ctls_retrieveTerminalData, 5}, {of(ctls_retrieveCAPK, kKeyId), 5},
               {readingGroup(1), 5},           {ctls_retrieveCAPKRIDList, 0},
               {ctls_retrieveAIDList, 0},      {ctls_getAllConfigurationGroups, 0}};
  connect(NVK_DEVICE_VAQ2).on("", {ok(kAidItem)});
  for (const auto& [read, lengthAfter] : cases) {
    Out out{5};
    EXPECT_EQ(read(out.data(), &out.length), 146);
    EXPECT_EQ(out.length, lengthAfter);
  }

  reader().on("D0-06", {ok("A000000999")});
  reader().once("D0-07", {ok("A000000999" + repeat("01", 170))});
  EXPECT_EQ(outputOf(ctls_retrieveCAPKList, 4096), repeat("A00000099901", 170));
  reader().once("D0-07", {ok("A000000999" + repeat("01", 171))});
  EXPECT_EQ(outputOf(ctls_retrieveCAPKList, 4096), "result 146");
}

TEST_F(ContactlessKernel, ListsEndWithTheFirstFailure) {
  connect(NVK_DEVICE_VAQ2).on("03-05", {ok(kAidItem + "9F0605A000000888")});
  reader().on("04-04", {status(0x0A)});
  EXPECT_EQ(ctls_removeAllApplicationData(), 0x0A);
  EXPECT_EQ(sent(), (Texts{"03-05", "04-04 " + kAidItem}));

  reader().on("03-05", {status(0x63, kAidItem), zrg(0x03, 0x0A)});
  EXPECT_EQ(outputOf(ctls_retrieveAIDList), "result 10");

  reader().on("D0-06", {ok("A000000999 A000000888")});
  reader().on("D0-07", {status(0x0B)});
  EXPECT_EQ(outputOf(ctls_retrieveCAPKList), "result 11");
  expectIdle();
}

TEST_F(ContactlessKernel, ShowsTheOnlineResultAndWaitsSevenSeconds) {
  connect(NVK_DEVICE_BRAMWAY_III).on("03-03", {ok().after(6500ms)});
  const In tlv{"8A023030"};
  EXPECT_EQ(ctls_displayOnlineAuthResult(0, nullptr, 0), 0);
  EXPECT_EQ(ctls_displayOnlineAuthResult(1, tlv.data(), tlv.length()), 0);
  EXPECT_EQ(ctls_displayOnlineAuthResult(2, nullptr, 0), 0);
  EXPECT_EQ(ctls_displayOnlineAuthResult(3, nullptr, 0), 5);
  EXPECT_EQ(sent(), (Texts{"03-03 01", "03-03 008A023030", "03-03 02"}));

  reader().once("03-03", {ok().after(7100ms)});
  const Millis took =
      durationOf([] { EXPECT_EQ(ctls_displayOnlineAuthResult(0, nullptr, 0), 10); });
  EXPECT_GE(took, 7s);
  EXPECT_LT(took, 7s + 10ms);
  expectIdle();
}

TEST_F(ContactlessKernel, RefusesBadArgumentsAndBusyReaders) {
  expectByReader(intoBuffer(of(ctls_retrieveApplicationData, "A0000009")),
                 {{{1}, {}, 4}, {{23}, {}, 5}});
  expectByReader([] { return ctls_setApplicationData(nullptr, 0); },
                 {{{1}, {}, 23}, {{23}, {}, 5}});
  expectByReader([] { return ctls_removeConfigurationGroup(256); }, {{{1, 23}, {}, 5}});
  EXPECT_EQ(outputOf(of(ctls_retrieveApplicationData, kAid), 1025), "result 5");
  {
    const FlagScope scan{isCMRBusy};
    EXPECT_EQ(ctls_removeAllApplicationData(), 165);
    EXPECT_EQ(ctls_removeAllCAPK(), 0);
  }
  const FlagScope read{isMSRBusy};
  EXPECT_EQ(ctls_removeAllCAPK(), 151);
  EXPECT_EQ(ctls_displayOnlineAuthResult(0, nullptr, 0), 148);
}

}  // namespace
}  // namespace nvk::test

// The times and bounds that the public headers give, held through the shared library in real time.
// Each upper bound leaves room for a loaded machine; each lower bound is exact.

#include <numeric>

#include "tests/harness/sdk_test.h"

namespace nvk::test {
namespace {

using namespace sim;

class Limits : public SdkTest {
 protected:
  sim::Reader& connectCamera() {
    connect(NVK_DEVICE_VAQ2).on("29-00", {ok(ascii("TZ7190 FW v1.01"))});
    EXPECT_EQ(device_setCurrentDevice(NVK_DEVICE_VAQ2), 1);
    device_registerCameraCallBk(record<CameraData>);
    return reader();
  }
};

/// Slack above a figure, for a machine that other builds share.
constexpr Millis kSlack = 250ms;

TEST_F(Limits, SettingsStartAtTheirStatedValues) {
  EXPECT_EQ(device_getSDKWaitTime(), 300);
  EXPECT_EQ(device_getThreadStackSize(), 8 * 1024 * 1024);
}

/// A stop pauses, waits for its reply and then for the scan's last frame: up to 1.2 s in all, and
/// the command timeout more when the reader leaves the stop unanswered. A reply too short to hold
/// a status, none included, counts as the stop's success.
TEST_F(Limits, ACameraStopTakesItsPauseItsReplyAndTheScansLastFrame) {
  constexpr Millis kCommandTimeout = 800ms;
  const std::pair<Replies, Millis> cases[] = {{{ok()}, 1150ms}, {{}, 1150ms + kCommandTimeout}};
  for (const auto& [stopReplies, least] : cases) {
    connectCamera().on("61-42", stopReplies);
    ASSERT_EQ(config_setCmdTimeOutDuration(static_cast<int>(kCommandTimeout.count())), 0);
    ASSERT_EQ(device_startQRCodeScan(30), 0);
    const Millis took = durationOf([&] { EXPECT_EQ(device_stopQRCodeScan(), 0); });
    EXPECT_GE(took, least);
    EXPECT_LT(took, least + kSlack);
    EXPECT_EQ(deliveries<CameraData>().next().event, CAMERA_EVENT_CANCELLED);
  }
}

/// The drain ends at its first read that brings nothing: 500 ms (or 100) at first, 100 ms after a
/// frame, whatever the family's framing.
TEST_F(Limits, ADrainEndsAtItsFirstSilence) {
  const struct {
    int type;
    Reply frame;
  } readers[] = {{NVK_DEVICE_VAQ2, zrg(0x60, 0x63, "00")}, {NVK_DEVICE_TINDRAL_II, uxa("6000")}};
  const struct {
    void (*drain)();
    std::vector<Millis> gaps;  ///< Before each frame, the first from the call.
    Millis ends;
  } cases[] = {{emv_clearBuffer, {}, 500ms},
               {emv_clearBuffer_Timeout, {}, 100ms},
               {emv_clearBuffer, {400ms, 80ms}, 400ms + 80ms + 100ms},
               {emv_clearBuffer_Timeout, {60ms}, 60ms + 100ms}};
  for (const auto& [type, frame] : readers) {
    for (const auto& [drain, gaps, ends] : cases) {
      Replies frames;
      for (const Millis gap : gaps) frames.push_back(frame.after(gap));
      connect(type).push(frames);
      const Millis took = durationOf(drain);
      EXPECT_GE(took, ends) << type << " " << gaps.size();
      EXPECT_LT(took, ends + kSlack) << type << " " << gaps.size();
    }
  }
}

/// The exported builders and checkers take up to their stated lengths, and one byte more is
/// refused whole.
TEST_F(Limits, BuildersAndCheckersTakeUpToTheirStatedLengthsAndNoMore) {
  for (const auto build : {grsiP2Command, grsiP3Command}) {
    for (const int length : {4082, 4083}) {
      const Buffer data(length, 0x5A);
      Out frame{length + 32};
      build(0x60, 0x04, data.data(), length, frame.data(), &frame.length);
      constexpr int kFrameBytes = 16;
      EXPECT_EQ(frame.length, length == 4082 ? length + kFrameBytes : length + 32) << length;
    }
  }

  for (const int length : {4000, 4001}) {
    const Buffer data(length, 0x5A);
    Out packet{length + 6};
    EXPECT_EQ(makeCommand(data.data(), length, packet.data()), length == 4000 ? length + 6 : 0);
  }

  EXPECT_EQ(semver_is_valid(std::string(255, '1').c_str()), 1);
  EXPECT_EQ(semver_is_valid(std::string(256, '1').c_str()), 0);
}

/// A certificate command carries 4080 bytes of data, each part's two length bytes counted, and one
/// more is refused with 13 before anything is sent.
TEST_F(Limits, ACertificateCommandCarriesUpTo4080Bytes) {
  connect(NVK_DEVICE_TZ9120);
  const Buffer part(4080, 0x11);
  const struct {
    int (*send)(const Buffer&, int);
    int most;  ///< The most that the last part may have.
  } commands[] = {
      {[](const Buffer& data, int last) { return ws_deleteSSLCert(data.data(), last); }, 4080},
      {[](const Buffer& data, int last) {
         return ws_loadSSLCert(data.data(), 1, data.data(), last);
       },
       4080 - 2 - 1 - 2},
      {[](const Buffer& data, int last) {
         return ws_updateRootCertificate(data.data(), 1, data.data(), 1, data.data(), last);
       },
       4080 - 3 * 2 - 2}};
  for (const auto& [send, most] : commands) {
    EXPECT_EQ(send(part, most), 0) << most;
    EXPECT_EQ(sent().size(), 1U) << most;
    EXPECT_EQ(send(part, most + 1), 13) << most;
    EXPECT_EQ(sent(), Texts{}) << most;
  }
}

/// A frame sent as it is has up to 4096 bytes; one more is refused with 13 and not sent.
TEST_F(Limits, ADirectFrameHasUpTo4096Bytes) {
  connect(NVK_DEVICE_BRAMWAY_III).on("RAW", {raw("0102")});
  for (const int length : {4096, 4097}) {
    Out out{1024};
    const std::string frame = repeat("11", length);
    EXPECT_EQ(DoDirectZRGCMD_str(frame.c_str(), out.data(), &out.length), length == 4096 ? 0 : 13);
    EXPECT_EQ(sent(), length == 4096 ? Texts{"RAW " + frame} : Texts{}) << length;
  }
}

/// A FeliCa write carries a command of up to 4080 bytes (13 beyond, nothing sent), and a service
/// request up to 255 nodes.
TEST_F(Limits, AFelicaCommandCarriesItsMost) {
  connect(NVK_DEVICE_VAQ2);
  const Buffer fill(4096, 0x5A);
  const uint8_t service[] = {0x09, 0x00};
  // The code, the service count, one service and the block count come to 5 bytes, and each block
  // has 16 bytes of data and an element of 2 or 3: 226 blocks with 7 long elements make 4080.
  constexpr int kBlocks = 226;
  const int elements = 2 * kBlocks + 7;
  for (const int length : {elements, elements + 1}) {
    Out out;
    EXPECT_EQ(felica_write(service, 2, kBlocks, fill.data(), length, fill.data(), 16 * kBlocks,
                           out.data(), &out.length),
              length == elements ? 0 : 13);
    EXPECT_EQ(sent().size(), length == elements ? 1U : 0U) << length;
  }

  Out out;
  EXPECT_EQ(felica_requestService(fill.data(), 2 * 255, out.data(), &out.length), 0);
  EXPECT_EQ(sent().size(), 1U);
}

/// A revocation list comes in a reply of up to 2112 bytes; a longer one gives 13.
TEST_F(Limits, ARevocationListReplyHasUpTo2112Bytes) {
  constexpr int kFrameBytes = 16;
  connect(NVK_DEVICE_VAQ2);
  for (const int frameLength : {2112, 2113}) {
    const std::string list = repeat("0A", frameLength - kFrameBytes);
    reader().once("60-0C", {ok(list)});
    Out out;
    EXPECT_EQ(emv_retrieveCRL(out.data(), &out.length), frameLength == 2112 ? 0 : 13)
        << frameLength;
    if (frameLength == 2112) {
      EXPECT_EQ(out.hex(), list);
    }
  }
}

/// A contactless kernel command carries up to 4080 bytes and its reply up to 1008; beyond, 13, and
/// a command that is too long is not sent.
TEST_F(Limits, AContactlessKernelCommandAndReplyHaveTheirMost) {
  connect(NVK_DEVICE_VAQ2);
  const Buffer data(4081, 0x5A);
  EXPECT_EQ(ctls_setTerminalData(data.data(), 4080), 0);
  EXPECT_EQ(sent().size(), 1U);
  EXPECT_EQ(ctls_setTerminalData(data.data(), 4081), 13);
  EXPECT_EQ(sent(), Texts{});

  for (const int length : {1008, 1009}) {
    reader().once("03-02", {ok(repeat("5A", length))});
    Out out;
    EXPECT_EQ(ctls_retrieveTerminalData(out.data(), &out.length), length == 1008 ? 0 : 13)
        << length;
  }
}

/// The HID layer lists the product ids of 32 readers at most, each once, and opens 32 at most.
TEST_F(Limits, TheHidLayerListsAndOpens32ReadersAtMost) {
  constexpr int kSlots = 32;
  constexpr uint16_t kFirstProduct = 0x5000;
  constexpr int kVendor = 0x0ACD;
  for (int i = 0; i <= kSlots; ++i) plug(static_cast<uint16_t>(kFirstProduct + i));

  std::vector<int> ids(kSlots + 8, -1);
  int count = -1;
  ASSERT_EQ(InitUsbLib(ids.data(), &count), 1);
  EXPECT_EQ(count, kSlots);
  std::vector<int> expected(kSlots);
  std::iota(expected.begin(), expected.end(), kFirstProduct);
  expected.resize(ids.size(), -1);
  EXPECT_EQ(ids, expected);

  std::vector<UsbSlot*> slots(kSlots + 1, nullptr);
  for (int i = 0; i < kSlots; ++i) EXPECT_EQ(OpenUsb(kVendor, kFirstProduct + i, &slots[i]), 1);
  EXPECT_EQ(list_get_slot(), nullptr);
  EXPECT_EQ(OpenUsb(kVendor, kFirstProduct + kSlots, &slots[kSlots]), 0);
  EXPECT_EQ(slots[kSlots], nullptr);
  for (UsbSlot* const slot : slots) CloseUsb(slot);
  EXPECT_NE(list_get_slot(), nullptr);
}

}  // namespace
}  // namespace nvk::test

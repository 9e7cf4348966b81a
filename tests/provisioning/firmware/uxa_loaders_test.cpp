/*
 * Checks two block loaders against simulated readers by comparing whole requests, with their
 * lengths, numbers and addresses. The Halvard loader finishes in a single call: a start request, a
 * head of 256 bytes, blocks of up to 4,096 and an end request. The Tessoly loader first asks the
 * reader to enter its loader and returns 25; a later call queries the loader's state and sends
 * head, address and tail records. Its fixture therefore connects a reader that is already in the
 * loader, and tests of the restart replace that reply.
 */
#include "tests/provisioning/firmware/update_test.h"

namespace nvk::test {
namespace {

constexpr const char* kHalvardName = "HJ K21 APP V1.00.001";

class HalvardLoader : public UpdateTest {
 protected:
  void SetUp() override { connect(NVK_DEVICE_HALVARD_PRO).on("", {ack("00")}); }
};

TEST_F(HalvardLoader, DeliversTheImageInBlocks) {
  const std::string head = noise(256), first = noise(4096), second = noise(4096), rest = noise(5);
  const In image{head + first + second + rest};
  const char* const name = "HJ MAX APP V1.00.001";
  // In the start request lengths come low byte first: 2300 is 35 bytes, made of the fields 2 + 20,
  // 2 + 1, 2 + 2 and 2 + 4. The last field is the image size, 0x2105 = 256 + 2 * 4096 + 5. In a
  // block request the first length is 4 more than the data, as in 0401 for 260.
  EXPECT_EQ(device_updateFirmware(image.data(), image.length(), name, 7, In{"AABB"}.data(), 2), 0);
  EXPECT_EQ(sent(),
            (Texts{plain("764680 2300 1400" + ascii(name) + "0100 07 0200 AABB 0400 05210000"),
                   plain("764681 0401 00 00 0001" + head), plain("764681 0410 01 00 0010" + first),
                   plain("764681 0410 02 00 0010" + second), plain("764681 0900 03 00 0500" + rest),
                   "7646820000"}));
  EXPECT_EQ(progress(), Texts{});

  // This call takes the first byte of the requests from its argument and sends no start request.
  // The image ends on a block boundary, and no empty block may follow.
  EXPECT_EQ(updateFirmware(image.data(), 256 + 4096, "72"), 0);
  EXPECT_EQ(sent(), (Texts{plain("724681 0401 00 00 0001" + head),
                           plain("724681 0410 01 00 0010" + first), "7246820000"}));
  expectEnded();
}

TEST_F(HalvardLoader, RefusesWhatItCannotSend) {
  // The block number is one byte: the head is block 0, and blocks 1 to 255 hold 4,096 bytes each.
  constexpr int kLongest = 256 + 255 * 4096;
  const sim::Buffer room(kLongest + 1);
  const auto start = [&](int length, const char* name, int option, const uint8_t* data, int size) {
    return device_updateFirmware(room.data(), length, name, option, data, size);
  };
  for (const char* name :
       {"HJ K21 APP V1.00.01", "HJ K21 APP V1.00.0001", "hj K21 APP V1.00.001"}) {
    EXPECT_EQ(start(4000, name, 0, nullptr, 0), 4) << name;
  }
  EXPECT_EQ(start(3999, kHalvardName, 0, nullptr, 0), 4);
  EXPECT_EQ(start(kLongest + 1, kHalvardName, 0, nullptr, 0), 4);
  EXPECT_EQ(start(4000, kHalvardName, 256, nullptr, 0), 4);
  EXPECT_EQ(start(4000, kHalvardName, 0, room.data(), 512), 4);
  EXPECT_EQ(start(4000, kHalvardName, 0, nullptr, 1), 4);
  EXPECT_EQ(updateFirmware(room.data(), 255, "72"), 4);
  EXPECT_EQ(updateFirmware(room.data(), 4000, nullptr), 4);
  EXPECT_EQ(sent(), Texts{});

  // Each argument is now at its upper limit, and the last block has the number FF.
  EXPECT_EQ(start(kLongest, kHalvardName, 255, room.data(), 511), 0);
  EXPECT_EQ(timesSent("7246810410FF"), 1);

  connect(NVK_DEVICE_VAQ2);
  EXPECT_EQ(updateFirmware(room.data(), 4000, "72"), 23);
  device_close();
  EXPECT_EQ(updateFirmware(room.data(), 4000, "72"), 1);
}

TEST_F(HalvardLoader, EndsAtTheFirstFailure) {
  // 4,000 bytes need four requests: start, head, one block of 3,744 bytes and end. That block is
  // found by its length, 3,744 + 4 = 0x0EA4, sent as A40E. An error code from the reader becomes
  // the result, but an error code of 0 gives 2, so that it can't pass for success.
  const struct {
    const char* request;
    Replies replies;
    int result;
    size_t requests;
    const char* message;
  } cases[] = {
      {"724680", {nak(0x6A01)}, 0x6A01, 1, "Response1: 156A01\n"},
      {"724680", {ack()}, 2, 1, ""},
      {"724681 0401", {}, 10, 2, ""},
      {"724681 A40E 01", {nak(0x0102)}, 0x0102, 3, ""},
      {"724681 A40E 01", {ack("00").after(50s)}, 0, 4, ""},
      {"724682", {nak(0)}, 2, 4, ""},
  };
  for (const auto& [request, replies, result, requests, message] : cases) {
    SCOPED_TRACE(request);
    reader().once(request, replies);
    EXPECT_EQ(update(noise(4000), kHalvardName), result);
    EXPECT_EQ(sent().size(), requests);
    EXPECT_EQ(printed, message);
  }
}

constexpr const char* kEntry = "0A0B0C0D0E0F10111213141516";
const std::string kEnter = std::string{"7846"} + kEntry;

// The kind is at offset 14 of the reply and the record size at offset 22, low byte first. An image
// is accepted only if both suit it.
sim::Reply loaderState(char kind, int recordSize = 8) {
  return ack("42" + repeat("00", 13) + be(kind, 1) + repeat("00", 7) + le(recordSize));
}

class TessolyLoader : public UpdateTest {
 protected:
  void SetUp() override {
    NVK_setSetting("NVK_LOADER_ENTRY", kEntry);
    connectInLoader(NVK_DEVICE_TESSOLY_HID);
  }

  void connectInLoader(int type) {
    // The error 0x5038 to the entry request means that the reader is in its loader already, so the
    // update goes on in the same call.
    connect(type).on(kEnter, {nak(0x5038)});
    reader().on("784601", {loaderState('4')});
  }

  /// Head records of 3 bytes, address records of 8 from 0x000102FC on, and a tail of 2.
  static std::string image(char kind = 'P', const std::string& records = "") {
    // The fixed part is 64 bytes. From offset 10 it holds the sizes of all head records (6), of
    // the tail (2) and of one address record (8), then the number of address records; 8 bytes are
    // 16 digits, hence the division.
    return plain(be(kind, 1) + repeat("EE", 9) + "0600 0200 0800" + le(records.size() / 16) +
                 "000102FC" + repeat("EE", 42) + "A0A1A2 B0B1B2" + records + "F0F1");
  }
};

TEST_F(TessolyLoader, DeliversTheImageAfterTheRestart) {
  const std::string first = noise(8), second = noise(8);
  for (const int type : {1, 3, 5, 7}) {
    connectInLoader(type);
    reader().on(kEnter, {ack()});
    EXPECT_EQ(update(image('P', first + second), "any.pk"), 25);
    EXPECT_EQ(sent(), Texts{kEnter});

    restartReader();
    EXPECT_EQ(update(image('P', first + second), "any.pk"), 0);
    // Head records are numbered from 0 and data records carry their address, low byte first. The
    // start 0x000102FC plus 8 is 0x00010304, so the second one shows that the carry reaches the
    // next byte. The tail has FFFFFFFF in that place.
    EXPECT_EQ(sent(), (Texts{"784601", "4200000000A0A1A2", "4201000000B0B1B2", "42FC020100" + first,
                             "4204030100" + second, "42FFFFFFFFF0F1"}));
    EXPECT_EQ(fwDeviceType, 0);
    expectEnded();
  }
}

TEST_F(TessolyLoader, AFailedSecondCallCanBeRepeatedOnThatTypeOnly) {
  reader().once(kEnter, {ack()});
  EXPECT_EQ(update(image(), ""), 25);
  // A failure in the loader keeps the reader's state, so neither repeat sends the entry request
  // again.
  for (int call = 0; call < 2; ++call) {
    reader().once("4201", {nak(0x0203)});
    EXPECT_EQ(update(image(), ""), 0x0203);
  }
  EXPECT_EQ(timesSent(kEnter), 1);

  // Another type of reader has not been asked to enter its loader, so the request is due once
  // more.
  connectInLoader(NVK_DEVICE_TINDRAL_II);
  EXPECT_EQ(update(image(), ""), 0);
  EXPECT_EQ(timesSent(kEnter), 1);
}

TEST_F(TessolyLoader, JudgesEachReply) {
  // Without address records a complete run has five requests: entry, state, two heads and the
  // tail. An acknowledgement with data, unlike an empty one, means no restart, and the run goes
  // on. Record size 0x108 has the same low byte as 8, so it is refused only if both bytes are
  // compared. State '4' goes with images of kind P and '3' with kind N.
  const struct {
    std::string request;
    Replies replies;
    char kind;
    int result;
    size_t requests;
  } cases[] = {
      {kEnter, {ack("00")}, 'P', 0, 5},
      {kEnter, {nak(0x5039)}, 'P', 0x5039, 1},
      {kEnter, {uxa("07")}, 'P', 2, 1},
      {kEnter, {}, 'P', 10, 1},
      {"784601", {nak(0x5038)}, 'P', 0x5038, 2},
      {"784601", {ack("42")}, 'P', 2, 2},
      {"784601", {loaderState('4', 0x108)}, 'P', 2, 2},
      {"784601", {loaderState('4')}, 'N', 2, 2},
      {"784601", {loaderState('3')}, 'P', 2, 2},
      {"784601", {loaderState('3')}, 'N', 0, 5},
      {"4200", {uxa("15 01 02 03")}, 'P', 2, 3},
      {"42FF", {}, 'P', 10, 5},
  };
  for (const auto& [request, replies, kind, result, requests] : cases) {
    reader().once(request, replies);
    EXPECT_EQ(update(image(kind), ""), result) << request;
    EXPECT_EQ(sent().size(), requests) << request;
  }
}

TEST_F(TessolyLoader, ARecordThatFitsNoFrameIsRefusedBeforeTheRestart) {
  const auto withTailOf = [](size_t size) {
    // The tail size is at offset 12, behind the kind, nine filler bytes and the two-byte head
    // size, which makes 24 digits.
    constexpr size_t kTailSizeDigits = 24;
    return image().replace(kTailSizeDigits, 4, le(size)) + noise(size);
  };
  EXPECT_EQ(update(withTailOf(2045), ""), 22);
  EXPECT_EQ(sent(), Texts{});
  EXPECT_EQ(update(withTailOf(2044), ""), 0);
}

TEST_F(TessolyLoader, NeedsAWholeImageAndTheEntryValueBeforeTheRestart) {
  EXPECT_EQ(update(withoutLastByte(image('P', noise(8))), ""), 4);

  unsetenv("NVK_LOADER_ENTRY");
  // The last value has the required 26 characters but they are not hexadecimal, so checking the
  // length alone would let it through.
  for (const char* value :
       {static_cast<const char*>(nullptr), "0A0B", "no digits at all, but 26.."}) {
    NVK_setSetting("NVK_LOADER_ENTRY", value);
    EXPECT_EQ(update(image(), ""), 4);
    EXPECT_TRUE(printed.starts_with("The setting NVK_LOADER_ENTRY is not")) << printed;
  }
  EXPECT_EQ(sent(), Texts{});
}

}  // namespace
}  // namespace nvk::test

/*
 * Checks the functions that compute check values, build frames, peel them and find their end in
 * received reports. They work on bytes alone, so no reader is connected. Some builders write into
 * the caller's buffer; others fill the shared s_cmd or s_fwcmd and set its length, so the order of
 * the calls in such a test matters. Reports are padded with zeros, which is why a frame that
 * itself ends in zeros gets so many cases.
 */
#include "link/frame_walk.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;

TEST(Frames, CheckValues) {
  const In digits{ascii("123456789")};
  // 0x29B1 is the usual check value for these nine digits of a 16-bit CRC with polynomial 0x1021
  // and start value 0xFFFF. Null data leave the start value.
  EXPECT_EQ(CalculateCRC(digits.data(), 9), 0x29B1);
  EXPECT_EQ(crc_l(digits.data(), 9), 0xB1);
  EXPECT_EQ(crc_h(digits.data(), 9), 0x29);
  EXPECT_EQ(CalculateCRC(nullptr, 9), 0xFFFF);

  // The XOR of 02, 41 and 03 is 40. A leading 06 does not count, or the first result would be 46.
  // Empty input gives FF.
  for (const auto& [frame, expected] :
       {std::pair{"06024103", 0x40}, {"024103", 0x40}, {"", 0xFF}}) {
    const In data{frame};
    EXPECT_EQ(CalculateLRC(data.data(), data.length()), expected) << frame;
  }
}

TEST(Frames, AZrgFrameIsBuiltWholeOrNotAtAll) {
  const std::string fromReader = sim::zrgFrame(0x60, 0x04);
  Out fits{16}, tooSmall{15};
  grsiP2Command(0x60, 0x04, nullptr, 0, fits.data(), &fits.length);
  // The builder writes the two CRC bytes in the opposite order to a reader's frame, so the
  // expected text takes digits 30 and 31 before 28 and 29.
  EXPECT_EQ(fits.hex(),
            ascii("Quorvane2") + "0060040000" + fromReader.substr(30) + fromReader.substr(28, 2));
  grsiP2Command(0x60, 0x04, nullptr, 0, tooSmall.data(), &tooSmall.length);
  // An untouched buffer still holds its EE filler. One byte too few means that nothing is written.
  EXPECT_EQ(tooSmall.hex(), repeat("EE", 15));
}

TEST(Frames, UxaAndEjkBuildersFillTheFrameBuffers) {
  EXPECT_EQ(GetUXAPackge_forStr("010203"), 0);
  EXPECT_EQ(GetUXAPackge_forStr("ABC"), 0);
  // The odd last digit of "ABC" is dropped, which leaves AB; XOR and sum of a single byte are that
  // byte. The two bytes past the end belonged to the longer frame before and must be cleared.
  EXPECT_EQ(hex(s_cmd, s_cmd_Len + 2), plain("02 0100 AB AB AB 03 0000"));
  EXPECT_EQ(GetEJKPackge_forStr("41"), 0);
  EXPECT_EQ(GetEJKPackge_forStr(repeat("1", 1028).c_str()), 22);
  EXPECT_EQ(GetUXAPackge_forHex(In{repeat("11", 1028)}.data(), 1028), 22);
  // The two refused calls left the last good frame in place.
  EXPECT_EQ(hex(s_cmd, s_cmd_Len), "02410340");
  EXPECT_EQ(GetUXAPackge_forFWStr(repeat("1", 10003).c_str()), 0);
  // 10003 digits make 5001 bytes, the odd one being dropped, and the frame adds 6.
  EXPECT_EQ(s_fwcmd_Len, 5007);
}

TEST(Frames, PeelingBelievesNoLength) {
  const std::string zrgHead = ascii("Quorvane2") + "00 29 00";
  // Lengths are checked against both the frame and the caller's buffer. The peeled 29 00 0001 AA
  // takes 5 bytes, so a capacity of 4 gives 146. The same frame announcing two data bytes is one
  // byte short and gives 10.
  const struct {
    decltype(&CheckAndPeel_UXAPackge) peel;
    std::string frame;
    int capacity;
    int code;
    const char* data;
  } cases[] = {
      {CheckAndPeel_UXAPackge, "02 0100 06 06 06 03", 1, 0, "06"},
      {CheckAndPeel_UXAPackge, "02 0100 06 06 06 03", 0, 22, ""},
      {CheckAndPeel_UXAPackge, "02 FFFF 06 06 06 03", 9, 2, ""},
      {CheckAndPeel_UXAPackge, "02 0000 00 00 03", 9, 2, ""},
      {CheckAndPeel_ZRGPackge_WithCmd, zrgHead + "0001 AA 1234", 5, 0, "29000001AA"},
      {CheckAndPeel_ZRGPackge_WithCmd, zrgHead + "0001 AA 1234", 4, 146, ""},
      {CheckAndPeel_ZRGPackge_WithCmd, zrgHead + "0002 AA 1234", 9, 10, ""},
      {CheckAndPeel_ZRGPackge_WithCmd, zrgHead + "0000", 9, 2, ""},
  };
  for (const auto& [peel, text, capacity, code, data] : cases) {
    const In frame{text};
    Out out{capacity};
    EXPECT_EQ(peel(frame.data(), frame.length(), out.data(), &out.length), code) << text;
    // The output is compared for successful calls alone.
    EXPECT_TRUE(code != 0 || out.hex() == data) << text;
  }
}

/// A frame of command 70 whose data are `data` and then a filler that makes its check value end in
/// `zeros` zero bytes.
std::string frameEndingInZeros(const std::string& data, size_t zeros) {
  for (uint32_t filler = 0;; ++filler) {
    const std::string frame = zrgFrame(0x70, 0x00, data + be(filler, 3));
    // The second condition makes the count exact: the byte ahead of the zeros must not be zero
    // too.
    if (frame.ends_with(std::string(2 * zeros, '0')) && !frame.ends_with(repeat("00", zeros + 1))) {
      return frame;
    }
  }
}

TEST(Frames, AFrameIsWholeByItsLengthAgainstTheBytesThatCame) {
  const std::string frame = zrgFrame(0x70, 0x00, "0102030405");
  const std::string endsInZero = frameEndingInZeros("01", 1);
  const std::string endsInZeros = frameEndingInZeros("01", 2);
  // Data that end in zeros, and a check value that is zero: only the check value tells.
  const std::string zerosAtTheEnd = frameEndingInZeros("01 0000", 2);
  // A cut can lose more than was cut off. zerosAtTheEnd has 22 bytes; without its last 6 it ends
  // in 01 00, and that 00 cannot be told from padding, so 15 bytes are found. The frame cut to 12
  // bytes ends in its zero status and is found as 11.
  const std::string padding = repeat("00", 63);
  const struct {
    std::string reports;
    size_t first;  ///< The size of the first frame.
    bool isWhole;
    size_t all;  ///< Of all the frames, without the padding.
  } cases[] = {
      {frame + padding, frame.size() / 2, true, frame.size() / 2},
      {endsInZero + padding, endsInZero.size() / 2, true, endsInZero.size() / 2},
      {endsInZeros + padding, endsInZeros.size() / 2, true, endsInZeros.size() / 2},
      {zerosAtTheEnd + padding, zerosAtTheEnd.size() / 2, true, zerosAtTheEnd.size() / 2},
      // Cut inside its data, where padding stands in for what is missing.
      {frame.substr(0, frame.size() - 8) + padding, frame.size() / 2 - 4, false,
       frame.size() / 2 - 4},
      {zerosAtTheEnd.substr(0, zerosAtTheEnd.size() - 12) + padding, zerosAtTheEnd.size() / 2 - 7,
       false, zerosAtTheEnd.size() / 2 - 7},
      // Announcing more than the reports hold.
      {frame.substr(0, frame.size() - 8), frame.size() / 2 - 4, false, frame.size() / 2 - 4},
      // Ending before its length: as short as it came.
      {frame.substr(0, 24) + padding, 11, true, 11},
      // Two frames, and a key notice ahead of a frame.
      {frame + endsInZeros + padding, frame.size() / 2, true, (frame + endsInZeros).size() / 2},
      {"02025B2F" + frame + padding, 4, true, 4 + frame.size() / 2},
      {uxaFrame("06 AA") + frame + padding, 8, true, 8 + frame.size() / 2},
  };
  for (const auto& [reports, first, isWhole, all] : cases) {
    const In bytes{reports};
    const FirstFrame found = firstFrameOf(bytes);
    EXPECT_EQ(found.bytes.size(), first) << reports;
    EXPECT_EQ(found.isWhole, isWhole) << reports;
    EXPECT_EQ(withoutPadding(bytes).size(), all) << reports;
  }
}

}  // namespace
}  // namespace nvk::test

// What needs no reader: conversions, texts, settings and byte arrays.

#include <cmath>

#include "support/settings.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;

TEST(Conversions, AmountsArePackedTheSameInEveryLocale) {
  useDecimalComma();
  const struct {
    int exponent;
    double amount;
    const char* packed;
  } cases[] = {
      {2, 12.34, "000000001234"}, {2, 0.29, "000000000029"}, {2, 1.999, "000000000199"},
      {0, 5.7, "000000000005"},   {9, 1.5, "001500000000"},  {2, 9'999'999'999.99, "999999999999"},
      {2, -0.0, "000000000000"},  {2, 1e10, nullptr},        {2, 1e300, nullptr},
      {2, -0.01, nullptr},        {2, NAN, nullptr},         {2, INFINITY, nullptr},
      {-1, 1, nullptr},           {12, 0, nullptr},
  };
  for (const auto& [exponent, amount, packed] : cases) {
    Out out{6};
    EXPECT_EQ(convertDoubleToBytes(exponent, out.data(), amount), packed ? 0 : 4) << amount;
    EXPECT_EQ(out.hex(), packed ? packed : repeat("EE", 6)) << amount;
  }
  Out out{6};
  EXPECT_EQ(convertDecimalHex(4'294'967'295, out.data()), 0);
  EXPECT_EQ(out.hex(), "004294967295");
}

TEST(Conversions, HexadecimalText) {
  const struct {
    decltype(&str2byte) convert;
    const char* text;
    int capacity;
    int result;
    const char* bytes;
  } cases[] = {
      {convertHexStringToBytes, "0aFf77", 2, 0, "0AFF"},
      {convertHexStringToBytes, "0a", 2, 4, "EEEE"},
      {convertHexStringToBytes, "0g", 1, 4, "EE"},
      {str2byte, "A", 1, 1, "0A"},
      {str2byte, "ABC", 1, 1, "AB"},
      {str2byte, "ABCD", 1, -1, "EE"},
      {hexTouc, "0A 1\n FF", 3, 3, "0A01FF"},
      {hexTouc, "0A 1 FF", 2, 0, "0A01"},
      {hexTouc, "ABC", 1, 0, "EE"},
  };
  for (const auto& [convert, text, capacity, result, bytes] : cases) {
    Out out{capacity};
    EXPECT_EQ(convert(text, out.data(), capacity), result) << text;
    EXPECT_EQ(out.hex(), bytes) << text;
  }

  const In data{"0A0BFF"};
  Out small{6}, enough{7};
  EXPECT_EQ(convertBytesToHexString(data.data(), 3, small.chars(), &small.length), 4);
  EXPECT_EQ(convertBytesToHexString(data.data(), 3, enough.chars(), &enough.length), 0);
  EXPECT_STREQ(enough.chars(), "0A0BFF");
  EXPECT_EQ(enough.length, 6);

  EXPECT_EQ(h2ui("1fFFFFFFFF", 10), 0x1FFFFFFFFF);
  EXPECT_EQ(h2c("1x", 2), UINT32_MAX);
  convertNumberToASCII(4096, enough.chars(), &enough.length);
  EXPECT_EQ(enough.hex(), ascii("4096") + "00");
}

TEST(Texts, ResultCodesFallBackToTheGeneralTable) {
  const auto text = [](auto write, int code) {
    char buffer[NVK_RESULT_TEXT_SIZE];
    write(code, buffer);
    return std::string{buffer};
  };
  EXPECT_EQ(text(device_getResponseCodeString, 23), "Command is not supported.");
  EXPECT_EQ(text(device_getResponseCodeString, 21), "Missing DLL.  Cannot access device.");
  EXPECT_EQ(text(device_getZRGStatusCodeString, 0x104), " RKI TR31 error.");
  EXPECT_EQ(text(device_getZRGStatusCodeString, 0x10A), "err response or data");
  EXPECT_EQ(text(device_getZRGStatusCodeString, 0x4F), " Module-specific errors for Key Manager.");
  EXPECT_STREQ(getResponseString(0x1234), "Unknown Code");
  for (int code = -1; code <= 0xFFFF; ++code) {
    ASSERT_LT(text(device_getResponseCodeString, code).size(), 122U);
    ASSERT_LT(text(device_getZRGStatusCodeString, code).size(), 126U);
  }
}

TEST(Texts, ReaderNames) {
  char name[12];
  EXPECT_STREQ(getDeviceType(32), "Quibb Reader");
  EXPECT_STREQ(getDeviceType(44), "Unknown Device");
  EXPECT_STREQ(getDeviceName(33, name), "TZ2140_COM");
  EXPECT_EQ(getDeviceName(23, name), nullptr);
  setCurrentDeviceType(23);
  EXPECT_STREQ(getCurrentDeviceName(name), "VAQ2");

  std::string families;
  for (int type = 0; type <= 44; ++type) families += std::to_string(isUXA(type));
  EXPECT_EQ(families, "011111111110000000000220000011000000000000000");
}

TEST(Settings, ASetValueHidesTheEnvironments) {
  EXPECT_EQ(NVK_setSetting("NVK_NO_SUCH", "x"), 4);
  EXPECT_EQ(NVK_setSetting(nullptr, "x"), 4);

  unsetenv("NVK_RKI_URL");
  EXPECT_EQ(printedBy([] { EXPECT_FALSE(requiredSetting(Setting::kRkiUrl)); }),
            "The setting NVK_RKI_URL is not set\n");
  setenv("NVK_RKI_URL", "environment", 1);
  EXPECT_EQ(NVK_setSetting("NVK_RKI_URL", "set"), 0);
  EXPECT_EQ(setting(Setting::kRkiUrl), "set");
  EXPECT_EQ(NVK_setSetting("NVK_RKI_URL", nullptr), 0);
  EXPECT_EQ(setting(Setting::kRkiUrl), "environment");
}

TEST(ByteArrays, AreBuiltAndScannedWithinTheirBounds) {
  EXPECT_EQ(ba_test(), 0);

  ByteArrayContext* const context = ba_context_create();
  uint8_t borrowed[] = {1, 2};
  ByteArray* const array = ba_append_b(context, ba_alloc_outside(context, borrowed, 2), 3);
  ba_append_ba(context, array, array);
  EXPECT_EQ(hex(ba_get_buffer(array), ba_get_length(array)), "010203010203");
  EXPECT_EQ(ba_allocf(context, "a%b", 1), nullptr);

  uint8_t first = 0;
  ByteArray* part = nullptr;
  EXPECT_EQ(ba_get_length(ba_scanf(context, array, "%b %?a", &first, 6, &part)), 5);
  EXPECT_EQ(first, 1);
  EXPECT_EQ(part, nullptr) << "it would reach past the source";
  ba_context_destroy(context);
}

TEST(ByteArrays, AContextTakes256Objects) {
  ByteArrayContext* const context = ba_context_create();
  for (int i = 0; i < 255; ++i) ASSERT_NE(ba_alloc(context, i), nullptr);
  EXPECT_NE(ba_protocol2_alloc(context, 1, 2, nullptr), nullptr);
  EXPECT_EQ(ba_alloc(context, 1), nullptr);
  ba_context_destroy(context);
}

}  // namespace
}  // namespace nvk::test

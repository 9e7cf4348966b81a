#include "simulator/kernel_store.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;

const std::string kSerialNumber = "742T000815";
const std::string kAid = "A0000009990101";

/// Replaces the first occurrence of a text, which must be there.
struct Edit {
  std::string from;
  std::string to;
};

Edit turnOn(const std::string& flag) { return {flag + R"(": "false")", flag + R"(": "true")"}; }

/// The sample file on a VAQ2 reader that has something else in every table.
class ConfigFile : public ReaderTest {
 protected:
  void SetUp() override { connectUsedReader(); }

  void connectUsedReader() {
    store = keepKernels(connect(NVK_DEVICE_VAQ2));
    *store = usedReader();
    reader().on("12-01", {ok(ascii(kSerialNumber))});
    reader().on("29-07", {ok(ascii("EMV Common V1.30.037b"))});
    for (const auto& [set, get] : {std::pair{"01-05", "01-05"},
                                   {"60-16", "60-15"},
                                   {"C7-32", "C7-33"},
                                   {"C7-36", "C7-37"}}) {
      const auto keep = [&value = settings[set]](const Request& request) {
        if (!request.data.empty()) value = hex(request.data);
        return Replies{ok(request.data.empty() ? value : "")};
      };
      reader().on(set, keep);
      reader().on(get, keep);
    }
  }

  static KernelStore usedReader() {
    return {.contact = {{{"A000000888", "9F09020001"}}, {{"A00000088801", "0101"}}, "9F350111"},
            .contactless = {{{"A000000888", "9F0605A000000888"}},
                            {{"A00000088802", "0101"}},
                            "9F350111"},
            .groups = {{"00", "9F350111"}, {"10", "9F350111"}},
            .revocations = "A00000088801000001"};
  }

  /// The text between two quotes, from the sample's `occurrence`th key of that name.
  static std::string sampleValue(const std::string& key, int occurrence) {
    const std::string sample = sampleText();
    size_t at = 0;
    while (occurrence-- > 0) at = sample.find('"' + key + "\": \"", at) + key.size() + 5;
    return plain(sample.substr(at, sample.find('"', at) - at));
  }

  static KernelStore describedReader() {
    const auto key = [](int number, const std::string& length) {
      return "0101" + sampleValue("hash_value", number) + "00000003" + length +
             sampleValue("modulus", number);
    };
    return {.contact = {{{kAid, "9F090200969F1B0400002710"}, {"A0000009990202", "9F09020096"}},
                        {{"A00000099901", key(1, "2000")}},
                        "9F1A0205785F2A0205789F1E08" + ascii("2T000815") + "9F350122"},
            .contactless = {{{kAid, "DFEE2D01119F0607" + kAid + "DFEE4C0101"}},
                            {{"A00000099902", key(2, "0020")}},
                            "9F1A0205785F2A020578"},
            .groups = {{"00", "9F350111"}, {"11", "9F1B04000013889F350122"}},
            .revocations = "A00000099901000417A00000099901000533"};
  }

  static std::string sampleText() {
    return contentOf(NVK_SOURCE_DIR "/examples/reader_config.json");
  }

  int apply(const std::vector<Edit>& edits = {}) {
    std::string text = sampleText();
    for (const auto& [from, to] : edits) text.replace(text.find(from), from.size(), to);
    writeFile("config.json", text);
    int result = -1;
    console = printedBy([&] { result = config_setConfigByJsonFile("config.json", 1); });
    return result;
  }

  bool printed(const std::string& text) const { return console.find(text) != std::string::npos; }

  std::shared_ptr<KernelStore> store;
  KernelStore::Table settings;
  std::string console;
};

TEST_F(ConfigFile, BringsTheReaderIntoTheStateThatItDescribes) {
  reader().once("04-09", {ok().after(4500ms)});
  ASSERT_EQ(apply(), 0);
  EXPECT_TRUE(*store == describedReader());
  EXPECT_EQ(settings, (KernelStore::Table{
                          {"01-05", "1505"}, {"60-16", "02"}, {"C7-32", "01"}, {"C7-36", "02"}}));

  std::string commands;
  for (const std::string& request : sent()) commands += request.substr(0, 5) + ' ';
  EXPECT_EQ(commands,
            "12-01 29-07 04-09 01-05 01-05 60-05 60-16 60-15 60-06 60-04 60-09 60-0A 60-08 "
            "60-02 60-03 60-01 60-03 60-01 D0-05 D0-03 D0-01 03-05 04-04 03-07 04-05 04-00 03-02 "
            "04-03 03-06 04-02 03-04 C7-32 C7-33 C7-36 C7-37 60-0D 60-0E 60-0C ");
  EXPECT_EQ(console,
            "Reset the reader\nSet source\nRemove terminal data\nSet terminal config 2\n"
            "Set terminal data\nRemove all contact CAPK\nSet contact CAPK\n"
            "Remove all contact AID's\nSet contact AID\nSet contact AID\n"
            "Remove all contactless CAPK\nSet contactless CAPK\nRemove all contactless AID's\n"
            "Remove all contactless groups\nSet contactless terminal data group 0\n"
            "Set contactless configuration group 17\nSet contactless AID\n"
            "Set DUKPT Key Encryption Type\nSet Data Encryption Enable Flag\nSet CRL\n");
  expectIdle();
}

TEST_F(ConfigFile, LeavesAloneWhatItKeepsAndThenNeedsNoTables) {
  const std::pair<std::string, std::function<void(KernelStore&, const KernelStore&)>> flags[] = {
      {"terminal_data",
       [](auto& is, auto& was) { is.contact.terminalData = was.contact.terminalData; }},
      {"Contact_CAPK", [](auto& is, auto& was) { is.contact.keys = was.contact.keys; }},
      {"Contact_AID",
       [](auto& is, auto& was) { is.contact.applications = was.contact.applications; }},
      {"Contact_CRL", [](auto& is, auto& was) { is.revocations = was.revocations; }},
      {"Contactless_CAPK", [](auto& is, auto& was) { is.contactless.keys = was.contactless.keys; }},
      {"Contactless_AID",
       [](auto& is, auto& was) { is.contactless.applications = was.contactless.applications; }},
      {"Configuration_Groups", [](auto& is, auto& was) {
         is.groups = was.groups;
         is.contactless.terminalData = was.contactless.terminalData;
       }}};
  std::string keepAll;
  for (const auto& [table, restore] : flags) {
    connectUsedReader();
    EXPECT_EQ(apply({turnOn("keep_all_" + table)}), 0);
    KernelStore expected = describedReader();
    restore(expected, usedReader());
    EXPECT_TRUE(*store == expected) << table;
    keepAll += "\"keep_all_" + table + "\": \"true\",\n";
  }

  connectUsedReader();
  EXPECT_EQ(apply({{sampleText(), keepAll + R"("bypass_Contactless_reset": "true",
      "source_01-05": "0100", "data_encryption_type": "TransArmor TDES",
      "msr_encryption_enabled": false, "icc_encryption_enabled": true)"}}),
            0);
  EXPECT_EQ(sent(), (Texts{"01-05 0100", "01-05", "C7-32 02", "C7-33", "C7-36 01", "C7-37"}));
}

TEST_F(ConfigFile, PutsTheReadersIdentityIntoItsTerminalData) {
  const std::string identityItem = "DFED2214" + ascii(kSerialNumber + "-V1.30.037");
  const Edit withoutSerialItem{"9f1e083030303030303030", ""};
  ASSERT_EQ(apply({turnOn("Set_DFED22"), withoutSerialItem}), 0);
  EXPECT_EQ(store->contact.terminalData,
            "9F1A0205785F2A0205789F350122" + identityItem + "9F1E08" + ascii("2T000815"));
  EXPECT_EQ(store->contactless.terminalData, "9F1A0205785F2A020578" + identityItem);

  reader().once("29-07", {ok("56")});
  ASSERT_EQ(apply({turnOn("Set_DFED22")}), 0);
  EXPECT_TRUE(printed("Get EMV kernel version failed 1\n"));
  EXPECT_TRUE(store->contactless.terminalData.ends_with(ascii("815-") + repeat("00", 9)));
}

TEST_F(ConfigFile, AFaultyFileLeavesTheReaderUntouched) {
  const auto without = [](const std::string& key) { return Edit{'"' + key + '"', "\"x\""}; };
  const std::pair<Edit, std::string> cases[] = {
      {without("source_01-05"), "Can't find source 01-05"},
      {without("terminal_ics_type"), "Can't find terminal ics type"},
      {without("terminal_data"), "Can't find terminal data"},
      {without("contact"), "Can't find contact CAPK"},
      {without("capk"), "Can't find contact CAPK"},
      {without("name"), "Can't find name"},
      {without("exponent"), "Can't find exponent"},
      {without("modulus"), "Can't find modulus"},
      {without("aid"), R"(Can't find "aid": [)"},
      {without("value"), "Can't find value"},
      {{R"("name": "a0000009990202",)", ""}, "Can't find AID name"},
      {without("contactless"), "Can't find contactless CAPK"},
      {without("configuration_groups"), R"(Can't find "configuration_groups": [)"},
      {without("data"), R"(Can't find "data")"},
      {without("aids"), R"(Can't find "aids": [)"},
      {without("data_encryption_type"), "Can't find data encryption type"},
      {without("msr_encryption_enabled"), "Can't find MSR encryption enabled"},
      {without("icc_encryption_enabled"), "Can't find ICC encryption enabled"},
      {{"    ],\n    \"aid\"", "    \"aid\""}, "Can't find the end of contact CAPK"},
      {{R"(dfee4c0101")", "dfee4c0101"}, "Can't find \""},
      {{R"("name": "a0000009990101)", R"("name":"a0000009990101)"}, "Can't find \""},
      {{"1505", "15x5"}, "The value of source_01-05 is not hexadecimal"},
      {{"000533", "00053g"}, "The value of crl_data is not hexadecimal"},
      {{"00000003", "0000000003"}, "The value of exponent is not 8 digits"},
      {{"00000003", "000003"}, "The value of exponent is not 8 digits"},
      {{R"(hash_algorithm": "01)", R"(hash_algorithm": "1)"},
       "The value of hash_algorithm is not 2 digits"},
      {{R"(encryption_algorithm": "01)", R"(encryption_algorithm": "011)"},
       "The value of encryption_algorithm is not 2 digits"},
      {{"88dbae24", "88dbae"}, "The value of hash_value is not 40 digits"},
      {{"2000", "200"}, "The value of modulus_length is not 4 digits"},
      {{"a00000099901", "a000000999011"}, "The value of name is not 12 digits"},
      {{R"("a00000099902")", R"("a000000999")"}, "The value of name is not 12 digits"},
      {{"a0000009990202", "a0000009"}, "The value of name is too short"},
      {{"9f350122", repeat("00", 1002)}, "The value of terminal_data is too long"},
      {{"9f1b0400002710", repeat("00", 1009)}, "The value of value is too long"},
      {{"9f1b04000013889f350122", repeat("00", 2044)}, "The value of data is too long"},
      {{"000533", repeat("00", 1006)}, "The value of crl_data is too long"},
      {{": 17", ": \"17\""}, "The value of group is not a number from 0 to 255"},
      {{": 17", ":17"}, "The value of group is not a number from 0 to 255"},
      {{": 17", ": 256"}, "The value of group is not a number from 0 to 255"},
  };
  for (const auto& [edit, message] : cases) {
    SCOPED_TRACE(edit.from);
    EXPECT_EQ(apply({edit}), 10);
    EXPECT_EQ(console, message + '\n');
    EXPECT_EQ(sent(), Texts{});
  }
}

TEST_F(ConfigFile, TheLongestValuesThatPassTheCheckAreTaken) {
  EXPECT_EQ(apply({{"9f350122", repeat("00", 1001)},
                   {"9f1b0400002710", repeat("00", 1008)},
                   {"000533", repeat("00", 1005)}}),
            0);
}

TEST_F(ConfigFile, IsReadTheSameWhateverSurroundsItsKeys) {
  const std::vector<Edit> variants[] = {
      // No JSON: commas too many and too few, a comment, bare keys, nothing around it.
      {{"{\n", ""}, {"\n}\n", ""}, {"    ]\n  },", "    ],\n  },"}, {"990202\",", "990202\""}},
      {{"\"aid\": [", "\"aid\": [ // the name of a 5\" list]"}},
      {{"\"name\": \"a0000009990202", "name = \"a0000009990202"},
       {"9f09020096\"", "9f09020096 \""}},
      // Keys within other keys and within values.
      {{"\"comment\"",
        R"("old_terminal_data": "00", "no_keep_all_Contact_AID": "true", "comment")"}},
      {{"\"value\"",
        R"("card name": "name", "note": "a name, [1]], x", "ids": [1, [2]], "value")"}},
      {{"A sample", "Keys, terminal_data and AIDs: a sample"}},
      // A table that ends its object has no comma behind it.
      {{"    ],\n    \"crl_data\"", "    ]\n    \"crl_data\""}},
  };
  for (const std::vector<Edit>& edits : variants) {
    connectUsedReader();
    EXPECT_EQ(apply(edits), 0) << console;
    EXPECT_TRUE(*store == describedReader()) << edits.front().to;
  }
}

TEST_F(ConfigFile, AnEmptyTableAndAMissingRevocationListEmptyTheReaders) {
  ASSERT_EQ(apply({{"\"aid\": [", "\"aid\": [], \"unused\": ["}, {"crl_data", "old_crl_data"}}), 0);
  EXPECT_TRUE(store->contact.applications.empty());
  EXPECT_EQ(store->revocations, "");
}

TEST_F(ConfigFile, AnItemThatIsNotTakenFailsTheRunWithoutEndingIt) {
  for (const char* write :
       {"60-06", "60-0A", "60-03", "D0-03", "04-00", "04-03", "04-02", "60-0E"}) {
    for (const Replies& answer : {Replies{status(0x0A)}, Replies{}}) {
      connectUsedReader();
      reader().on(write, answer);
      EXPECT_EQ(apply(), 10) << write;
      EXPECT_EQ(sent().back(), "60-0C");
    }
  }
}

TEST_F(ConfigFile, AnItemThatIsTakenAtTheSecondTryCountsAsTaken) {
  reader().once("60-0A", {status(0x05)});
  reader().once("04-02", {status(0x06)});
  EXPECT_EQ(apply(), 0);
  EXPECT_FALSE(printed("match"));
  EXPECT_EQ(store->contactless.applications[kAid], "DFEE2D01119F0607" + kAid);
}

TEST_F(ConfigFile, RefusedRemovalsAndSettingsAndDifferencesAreOnlyReported) {
  for (const char* refused :
       {"04-09", "60-05", "60-16", "60-09", "60-02", "D0-05", "04-04", "04-05", "C7-32", "60-0D"}) {
    reader().once(refused, {status(0x0A)});
  }
  EXPECT_EQ(apply(), 0);

  const struct {
    const char* read;
    Reply reply;
    const char* message;
  } cases[] = {
      {"01-05", ok("1500"), "Get source value doesn't match set: 1505 current: 1500\n"},
      {"01-05", ok("15"), "Get source failed 1\n"},
      {"60-15", ok("0C"), "Get config: set 2 current: 12\n"},
      {"60-04", ok("0100 9F350111"), "Get terminal data doesn't match\n"},
      {"60-04", ok("0000"), "Get source failed 6\n"},
      {"60-08", ok("A00000099901"), "Get Contact CAPK doesn't match\n"},
      {"60-01", ok("0100 9F350111"), "Get AID doesn't match\n"},
      {"D0-01", ok("0102"), "Get Contactless CAPK doesn't match\n"},
      {"03-05", status(0x0A), "Can't retrieve contactless AID List\n"},
      {"03-02", ok(), "Get configuration group failed\n"},
      {"03-06", ok("DFEE2D0112 9F350111"),
       "Group data doesn't match\nData sent:\nDFEE2D0111\nData received:\nDFEE2D0112\n"},
      {"03-04", ok("9F350111"), "Get AID doesn't match\n"},
      {"C7-33", ok("00"), "Get DUKPT Key Encryption Type: set 01 current: 00\n"},
      {"C7-37", status(0x0A), "Get Data Encryption Enable Flag failed\n"},
      {"60-0C", ok("0100 FF"), "Contact CRL data doesn't match\n"},
      {"60-0C", status(0x0A), "Get Contact CRL failed\n"},
  };
  for (const auto& [read, reply, message] : cases) {
    connectUsedReader();
    reader().on(read, {reply});
    EXPECT_EQ(apply(), 0) << read;
    EXPECT_TRUE(printed(message)) << console;
  }
}

TEST_F(ConfigFile, NeedsAVaq2ReaderAndAFileWithSomethingInIt) {
  EXPECT_EQ(config_setConfigByJsonFile(nullptr, 1), 5);
  EXPECT_EQ(config_setConfigByJsonFile("config.json", 0), 5);
  EXPECT_EQ(printedBy([] { EXPECT_EQ(config_setConfigByJsonFile("%s.json", 1), 10); }),
            "Could not open file %s.json\n");
  EXPECT_EQ(apply({{sampleText(), ""}}), 10);
  EXPECT_EQ(sent(), Texts{});

  connect(NVK_DEVICE_TESSOLY_HID);
  EXPECT_EQ(apply(), 4);
  connect(NVK_DEVICE_TZ9120);
  EXPECT_EQ(apply(), 5);
}

}  // namespace
}  // namespace nvk::test

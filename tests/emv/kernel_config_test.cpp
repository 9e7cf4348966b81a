/*
 * Checks the calls that configure the contact kernel: applications, terminal data, keys,
 * revocations, identity and logs. The parameterized tests write through the API into a simulated
 * store, read the values back and look into the store after removals. The others pin down the
 * exact requests of each reader type and how its answers decode, including short answers and
 * buffers one byte too small. Lengths and counts on the wire are mostly two bytes with the low
 * byte first, so 0700 means 7. The constants below are shared, and many expected lengths depend on
 * their sizes.
 */
#include "simulator/kernel_store.h"
#include "tests/harness/reader_cases.h"

namespace nvk::test {
namespace {

using namespace sim;
using ContactKernel = ReaderCasesTest;

// Seven bytes here and five in `kOtherAid`, so that a mixed-up length prefix shows.
const std::string kAid = "A0000009990101";
const std::string kOtherAid = "A000000888";
// Two items in nine bytes: 9F09 with two bytes of value and 5F57 with one. Requests that carry an
// item count therefore show 0200.
const std::string kTlv = "9F090200965F570100";
// A five-byte RID followed by the key index 05.
const std::string kKeyId = "A00000099905";
// The modulus length 0200 is followed by its two bytes, C1C2. With the six bytes of the id, a
// whole key has 36 bytes, the 2400 of the Halvard request.
const std::string kKeyBody = "0101" + repeat("AB", 20) + "00000003" + "0200" + "C1C2";
// Nine bytes: the RID, the key index 05 and three bytes of serial number.
const std::string kCrlEntry = "A00000099905001122";
const std::string kHead = "00000000";  // Of a Halvard answer.

std::function<int()> settingApplication(const std::string& aid, const std::string& tlv) {
  // The lambda owns its bytes, so the callable may outlive the strings it was made from.
  return [aid = In{aid}, tlv = In{tlv}] {
    return emv_setApplicationData(aid.data(), aid.length(), tlv.data(), tlv.length());
  };
}

// Adapts a call that gives text to the byte buffers of the helpers. The length leaves out the
// closing zero, which must follow the text, so a buffer needs one byte more than the length
// reported.
auto ofText(int (*read)(char*, int*)) {
  return [read](uint8_t* out, int* length) {
    const int result = read(reinterpret_cast<char*>(out), length);
    if (result == 0) {
      EXPECT_EQ(out[*length], 0);
    }
    return result;
  };
}

// ---- Round trips

class ContactKernelIn : public ReaderCasesTest, public testing::WithParamInterface<int> {
 protected:
  // Holding the store lets a test see what a removal left behind, or plant an entry without
  // sending a command.
  void SetUp() override { store = keepKernels(connect(GetParam())); }

  /// The text for this test's dialect.
  static std::string pick(const std::string& uxa, const std::string& zrg,
                          const std::string& tz9120) {
    // Halvard readers take the `uxa` text as well, so a test has to single them out itself where
    // their form differs.
    return isUXA(GetParam()) ? uxa : GetParam() == NVK_DEVICE_TZ9120 ? tz9120 : zrg;
  }

  std::shared_ptr<KernelStore> store;
};

INSTANTIATE_TEST_SUITE_P(Dialect, ContactKernelIn, testing::Values(1, 6, 12, 20, 23));

TEST_P(ContactKernelIn, ApplicationsRoundTrip) {
  const std::string third = "A0000007770102";
  for (const std::string& aid : {kAid, kOtherAid, third}) {
    EXPECT_EQ(settingApplication(aid, kTlv)(), 0);
  }
  // Only the Tz9120 gives the AID back as an item ahead of the data.
  EXPECT_EQ(outputOf(of(emv_retrieveApplicationData, kAid)), pick("", "", "9F0607" + kAid) + kTlv);

  EXPECT_EQ(with(emv_removeApplicationData, third)(), 0);
  // The list comes in order of AID, not in the order of setting, so the five-byte one leads.
  // Halvard leaves out the count 0200, and the Tz9120 gives hex digits as text with a zero after
  // each AID.
  const std::string sized = "0500" + kOtherAid + "0700" + kAid;
  EXPECT_EQ(outputOf(emv_retrieveAIDList),
            pick(GetParam() == NVK_DEVICE_HALVARD_PRO ? sized : "0200" + sized, "0200" + sized,
                 ascii(kOtherAid) + "00" + ascii(kAid) + "00"));

  // Planted directly in the contactless store, which the contact removal must leave untouched.
  store->contactless.applications[third] = "9F0607" + third;
  EXPECT_EQ(emv_removeAllApplicationData(), 0);
  EXPECT_TRUE(store->contact.applications.empty());
  EXPECT_EQ(store->contactless.applications.size(), 1U);

  store->contactless.applications.clear();
  EXPECT_EQ(emv_removeAllApplicationData(), 0) << "with nothing to remove";
}

TEST_P(ContactKernelIn, TerminalDataRoundTrip) {
  // The second value tests a length in the long form: 81 announces one length byte, and FC stands
  // for the 252 bytes that follow.
  for (const std::string& tlv : {kTlv, "DF0181FC" + repeat("11", 252)}) {
    // The Tz9120 wants 02 ahead of the items when they are set, but doesn't give it back on
    // reading.
    EXPECT_EQ(with(emv_setTerminalData, pick("", "", "02") + tlv)(), 0);
    EXPECT_EQ(outputOf(emv_retrieveTerminalData), tlv);
  }
  EXPECT_EQ(emv_removeTerminalData(), 0);
  EXPECT_EQ(store->contact.terminalData, "");
}

TEST_P(ContactKernelIn, KeysRoundTrip) {
  for (const char* id : {"A00000099905", "A00000099906", "A00000088801"}) {
    EXPECT_EQ(with(emv_setCAPK, id + kKeyBody)(), 0);
  }
  // The Tz9120 answers with the key's body alone, without the id that was asked for.
  EXPECT_EQ(outputOf(of(emv_retrieveCAPK, kKeyId)), pick(kKeyId, kKeyId, "") + kKeyBody);
  EXPECT_EQ(with(emv_removeCAPK, kKeyId)(), 0);
  EXPECT_EQ(outputOf(emv_retrieveCAPKList), plain("A00000088801 A00000099906"));
  EXPECT_EQ(emv_removeAllCAPK(), 0);
  EXPECT_TRUE(store->contact.keys.empty());
}

TEST_P(ContactKernelIn, RevocationsRoundTrip) {
  const std::string other = "A00000088801334455";
  // The VAQ2 request announces two bytes fewer than it is given. The padding makes the announced
  // length end at the last real entry.
  const std::string uncounted = GetParam() == NVK_DEVICE_VAQ2 ? "0000" : "";
  EXPECT_EQ(with(emv_setCRL, other + kCrlEntry + uncounted)(), 0);
  EXPECT_EQ(with(emv_removeCRL, other)(), 0);
  EXPECT_EQ(outputOf(emv_retrieveCRL), pick("", "0900", "0900") + kCrlEntry);
  EXPECT_EQ(emv_removeAllCRL(), 0);
  EXPECT_EQ(store->revocations, "");
}

// ---- Commands and replies

TEST_F(ContactKernel, ReadsTheVersion) {
  const auto read = ofText(emv_getEMVKernelVersion_Len);
  const std::string text = ascii("EMV L2 V1");
  expectByReader(intoBuffer(read),
                 {{{1, 8}, {"72460802"}}, {{6}, {"724608010000"}}, {{13, 20}, {"29-06"}}},
                 answering(text));
  // Nine characters need room for ten. Type 1 turns a refusal of the reader into 2, the same code
  // as for a text one character short.
  expectByReply(read, {{1, ack(text), 0, text, 10},
                       {1, ack(text), 22, "", 9},
                       {1, ack(ascii("EMV L2 V")), 2},
                       {1, nak(0x6A00), 2},
                       {6, ack(kHead + "01000900" + text), 0, text},
                       {23, ok(text), 0, text, 10},
                       {23, ok(text), 146, "", 9}});
}

TEST_F(ContactKernel, ReadsTheCheckValues) {
  const std::string value = repeat("5C", 20);
  expectByReader(intoBuffer(emv_getEMVKernelCheckValue),
                 {{{1}, {"72460901"}}, {{6}, {"724609010000"}}, {{20, 23}, {"29-08"}}},
                 answering(value));
  expectByReader(intoBuffer(emv_getEMVConfigurationCheckValue),
                 {{{9}, {"72460902"}}, {{6}, {"724609020000"}}, {{11}, {"29-09"}}},
                 answering(value));
  // A Halvard error code counts only in an answer of full length: 0705 with three bytes after it
  // is returned, with one byte it becomes 10. Type 17 refuses a 19-byte buffer even when a single
  // byte arrives, so the room is measured against the full 20.
  expectByReply(emv_getEMVKernelCheckValue, {{1, ack(value), 0, value, 20},
                                             {1, ack(value + "5C"), 2},
                                             {1, ack(value), 22, "", 19},
                                             {6, ack(kHead + "01001400" + value), 0, value, 20},
                                             {6, uxa("15 0705 000000"), 0x0705},
                                             {6, uxa("15 0705 00"), 10},
                                             {6, uxa("15 0000"), 10},
                                             {17, ok(value), 0, value},
                                             {17, ok("5C"), 146, "", 19}});
}

TEST_F(ContactKernel, SendsApplicationCommandsInEachDialect) {
  // Two length bytes, the AID's seven, two of item count and nine of data make 20, which Halvard
  // announces ahead of the record as 1400.
  const std::string record = "0700" + kAid + "0200" + kTlv;
  const std::string selector = "9F0607" + kAid + "DFEE4F0102";
  expectByReader(settingApplication(kAid, kTlv), {{{1, 7, 9}, {"72460103" + record}},
                                                  {{6}, {"72460103 1400" + record}},
                                                  {{11, 16, 23}, {"60-03" + record}},
                                                  {{20}, {"04-02 DFEE2D0108 9F0607" + kAid + kTlv}},
                                                  {{21, 22}, {}, 2}});
  expectByReader(with(emv_setApplicationDataTLV, kTlv),
                 {{{17, 20}, {"04-02" + kTlv}}, {{1, 6, 21}, {}, 23}});
  expectByReader(intoBuffer(of(emv_retrieveApplicationData, kAid)),
                 {{{1}, {"72460101 0700" + kAid}},
                  {{6}, {"72460101 0900 0700" + kAid}},
                  {{23}, {"60-01" + kAid}},
                  {{20}, {"03-04" + selector}}},
                 answering("0000"));
  expectByReader(with(emv_removeApplicationData, kAid), {{{1}, {"72460102 0700" + kAid}},
                                                         {{6}, {"72460102 0900 0700" + kAid}},
                                                         {{23}, {"60-02" + kAid}},
                                                         {{20}, {"04-04" + selector}}});
  // A null AID of length 0 is a valid request and goes out with an empty AID. A null with another
  // length, or an empty text, is refused as a bad argument.
  expectByReader(
      [] { return emv_removeApplicationData(nullptr, 0); },
      {{{1}, {"72460102 0000"}}, {{23}, {"60-02"}}, {{20}, {"04-04 9F0600 DFEE4F0102"}}});
  expectByReader(emv_removeAllApplicationData, {{{1}, {"72460104"}}, {{6}, {"724601040000"}}});
  expectByReader(with(emv_removeApplicationData, kAid), {{{1}, {"72460102 0700" + kAid}, 2}},
                 answering("00"));
}

TEST_F(ContactKernel, DecodesApplicationReplies) {
  // The item count is stripped before the data are handed out. Halvard's announced length isn't
  // enforced here: FF00 claims 255 bytes, yet the nine present are returned. Type 23 takes an
  // answer too short for a count as no data, with result 0.
  expectByReply(of(emv_retrieveApplicationData, kAid),
                {{1, ack("0200" + kTlv), 0, kTlv, 9},
                 {1, ack("0200" + kTlv), 22, "", 8},
                 {1, nak(0xF200), 0xF200},
                 {6, ack(kHead + "0000"), 0, ""},
                 {6, ack(kHead + "0200 FF00" + kTlv), 0, kTlv},
                 {6, ack(kHead + "0200 0900" + kTlv), 22, "", 8},
                 {23, ok("02"), 0, ""},
                 {23, ok("0200" + kTlv), 146, "", 8}});
  // Type 20 skips an AID marked DFEE4F0101 and lists one marked DFEE4F0102. Its buffer is measured
  // against the 13 bytes of the reader's answer, so 12 are refused although the text and its zero
  // take only 11.
  expectByReply(emv_retrieveAIDList, {{1, ack("00"), 2},
                                      {1, ack("0100 0500" + kOtherAid), 22, "", 8},
                                      {6, ack(kHead + "0000"), 0, ""},
                                      {6, ack(kHead), 2},
                                      {23, status(0x63, "0100"), 99},
                                      {20, ok("9F0605" + kOtherAid + "DFEE4F0101"), 0, ""},
                                      {20, ok("9F0605" + kOtherAid + "DFEE4F0102"), 146, "", 12}});
}

TEST_F(ContactKernel, RemovingOneByOneStopsAtAFailure) {
  // This reader has no single command to remove all, so the call fetches the list and removes each
  // entry. The first refusal ends the loop and is the result, and the second AID is never sent.
  connect(NVK_DEVICE_VAQ2).once("60-07", {ok("0200 0500" + kOtherAid + "0700" + kAid)});
  reader().once("60-02", {status(0x0A)});
  EXPECT_EQ(emv_removeAllApplicationData(), 0x0A);
  EXPECT_EQ(sent(), (Texts{"60-07", "60-02 " + kOtherAid}));

  // The second entry announces seven bytes but only two follow. The break is found only after the
  // first AID has been removed, so a failure can leave the list partly cleared.
  reader().once("60-07", {ok("0200 0500" + kOtherAid + "0700 A000")});
  EXPECT_EQ(emv_removeAllApplicationData(), 10) << "for a list that breaks off";
  EXPECT_EQ(sent(), (Texts{"60-07", "60-02 " + kOtherAid}));

  // Key ids come six bytes each, without lengths between them.
  reader().once("60-0B", {ok(kKeyId + "A00000099906")});
  reader().once("60-09", {status(0x0A)});
  EXPECT_EQ(emv_removeAllCAPK(), 0x0A);
  EXPECT_EQ(sent(), (Texts{"60-0B", "60-09 " + kKeyId}));
}

TEST_F(ContactKernel, SendsAndDecodesTerminalData) {
  expectByReader(with(emv_setTerminalData, kTlv), {{{1}, {"72460203 0200" + kTlv}},
                                                   {{6}, {"72460203 0B00 0200" + kTlv}},
                                                   {{23}, {"60-06 0200" + kTlv}}});
  expectByReader(with(emv_setTerminalData, "02" + kTlv), {{{20}, {"60-06 02 0200" + kTlv}}});
  // The leading 02 with no items after it is refused before anything is sent.
  expectByReader(with(emv_setTerminalData, "02"), {{{20}, {}, 5}});
  expectByReader(emv_removeTerminalData,
                 {{{1}, {"72460202"}}, {{6}, {"724602020000"}}, {{20, 23}, {"60-05"}}});
  expectByReader([] { return emv_setTerminalMajorConfiguration(23); },
                 {{{11, 12, 17, 18, 19, 23}, {"60-16 17"}}, {{1, 6, 13, 20}, {}, 2}});
  // No data at all is an error for type 1 but an empty success for Halvard. An announced length of
  // nine with nothing behind it gives 2.
  expectByReply(emv_retrieveTerminalData, {{1, ack("0000"), 2},
                                           {1, ack("0200" + kTlv), 22, "", 8},
                                           {6, ack(kHead + "0000 0000"), 0, ""},
                                           {6, ack(kHead + "0200 0900"), 2},
                                           {6, nak(0xF201), 0xF201},
                                           {20, ok("0200" + kTlv), 146, "", 8}});
}

TEST_F(ContactKernel, SendsKeyCommandsInEachDialect) {
  const std::string key = kKeyId + kKeyBody;
  // Type 1 puts two zero bytes after the key, Halvard puts the length ahead of it, and types 8 and
  // 9 report success without sending.
  expectByReader(with(emv_setCAPK, key), {{{1, 7}, {"72460403" + key + "0000"}},
                                          {{6}, {"72460403 2400" + key}},
                                          {{8, 9}, {}},
                                          {{13, 23}, {"60-0A" + key}},
                                          {{20}, {"D0-23 02" + key}}});
  expectByReader(intoBuffer(of(emv_retrieveCAPK, kKeyId)), {{{1}, {"72460401" + kKeyId}},
                                                            {{6}, {"72460401 0600" + kKeyId}},
                                                            {{8}, {}},
                                                            {{23}, {"60-08" + kKeyId}},
                                                            {{20}, {"D0-21 02" + kKeyId}}});
  expectByReader([] { return emv_removeCAPK(nullptr, 0); },
                 {{{6}, {"72460402 0000"}}, {{9}, {}}, {{23}, {"60-09"}}, {{20}, {"D0-24 02"}}});
  // The answer ends in a stray FF. Readers that remove key by key must act on the whole six-byte
  // id and ignore the rest.
  expectByReader(emv_removeAllCAPK,
                 {{{1, 8}, {"72460404"}},
                  {{6}, {"724604040000"}},
                  {{11, 12, 17, 18, 19}, {"60-0B", "60-09" + kKeyId}},
                  {{20}, {"D0-25 02"}}},
                 answering(kKeyId + "FF"));

  const auto readIndexes = of(emv_retrieveCAPKRIDIndexes, "A000000999");
  expectByReader(
      intoBuffer(readIndexes),
      {{{23}, {"D0-07 A000000999"}}, {{20}, {"D0-27 02 A000000999"}}, {{1, 21}, {}, 23}});
  // The RID is cut from the front, leaving only the indexes. An answer shorter than a RID counts
  // as no indexes.
  expectByReply(readIndexes, {{23, ok("A000000999 0506"), 0, "0506", 2}, {23, ok("A000"), 0, ""}});
  expectByReply(emv_retrieveCAPKList, {{1, ack("000000"), 0, ""},
                                       {1, ack("0100" + kKeyId), 22, "", 5},
                                       {6, ack(kHead + "0000"), 0, ""},
                                       {23, ok(kKeyId), 146, "", 5}});
}

TEST_F(ContactKernel, APinPadHasNoKeysToList) {
  expectByReader(intoBuffer(emv_retrieveCAPKList), {{{8, 9}, {}}});
  // The answer set up here must not reach the caller, as the call succeeds with an empty list by
  // itself.
  expectByReply(emv_retrieveCAPKList, {{8, ack("A000000999"), 0, ""}});
}

TEST_F(ContactKernel, ResendsARefusedKeyWithItsModulusLengthTurned) {
  // Id, algorithm bytes, hash and exponent take 6 + 2 + 20 + 4 = 32 bytes, so the modulus length
  // stands right after this head. Type 17 tries 8000, then 0080, and returns the second refusal.
  // With only one byte of the length present there is nothing to turn, and the key is sent once.
  const std::string head = repeat("11", 32);
  const auto refusing = [](const Request&) { return Replies{status(0x05)}; };
  expectByReader(with(emv_setCAPK, head + "8000"),
                 {{{17}, {"60-0A" + head + "8000", "60-0A" + head + "0080"}, 5},
                  {{20}, {"D0-23 02" + head + "8000"}, 5}},
                 refusing);
  expectByReader(with(emv_setCAPK, head + "80"), {{{17}, {"60-0A" + head + "80"}, 5}}, refusing);
  expectIdle();
}

TEST_F(ContactKernel, SendsAndDecodesRevocationLists) {
  // The nine bytes of the entry are announced as 0900, but by type 23 as 0700, two fewer. That is
  // also why it refuses a single byte below.
  expectByReader(with(emv_setCRL, kCrlEntry), {{{1}, {"72468503 0900" + kCrlEntry + "0000"}},
                                               {{6}, {"72468503 0B00 0900" + kCrlEntry}},
                                               {{8}, {}},
                                               {{17}, {"60-0E 0900" + kCrlEntry}},
                                               {{23}, {"60-0E 0700" + kCrlEntry}},
                                               {{20}, {"84-04" + kCrlEntry}}});
  expectByReader(with(emv_setCRL, "01"), {{{23}, {}, 5}});
  expectByReader(with(emv_removeCRL, kCrlEntry), {{{1}, {"72468502 0900" + kCrlEntry}},
                                                  {{6}, {"72468502 0B00 0900" + kCrlEntry}},
                                                  {{9}, {}},
                                                  {{20}, {"84-05" + kCrlEntry}}});
  // Runs on the reader that the table above left connected, so a change to that table's rows can
  // change what is timed.
  EXPECT_EQ(durationOf(emv_removeAllCRL), 150ms);
  expectByReader(emv_removeAllCRL, {{{8}, {"72468504"}}, {{23}, {"60-0D"}}});
  expectByReader(intoBuffer(emv_retrieveCRL), {{{9}, {"72468501"}}, {{20}, {"84-07 30000000"}}},
                 answering("0100AA"));

  const std::string longList = repeat(kCrlEntry, 200);
  // 200 entries of nine bytes are 1800, or 0807 with the low byte first. Type 1 strips this length
  // and type 23 keeps it, hence 1802. For type 1 and Halvard a length that doesn't match the
  // entries gives 2, unlike the lenient reading of application data.
  expectByReply(emv_retrieveCRL, {{1, ack("0807" + longList), 0, longList, 1800},
                                  {1, ack("0800" + kCrlEntry), 2},
                                  {1, ack("0900" + kCrlEntry), 22, "", 8},
                                  {6, ack(kHead + "0100 0A00" + kCrlEntry), 2},
                                  {23, ok("0807" + longList), 0, "0807" + longList, 1802}});
}

TEST_F(ContactKernel, RefusesACommandThatIsTooLongAndSendsTheLongest) {
  // The limits follow from the bytes added around the data. For type 1, 496 + 11 and 505 + 2 both
  // make 507 after the command. With the four command bytes, 1007 + 11 + 2 + 4, 1018 + 2 + 4 and
  // 1016 + 2 + 2 + 4 all make 1024. For types 17, 20 and 23 the data alone count: 1013 + 11 and
  // 1022 + 2 are 1024.
  const struct {
    int type;
    std::function<int()> (*call)(const std::string&);
    size_t longest;
    int refusal;
  } cases[] = {
      {1, [](const std::string& data) { return settingApplication(kAid, data); }, 496, 4},
      {6, [](const std::string& data) { return settingApplication(kAid, data); }, 1007, 22},
      {23, [](const std::string& data) { return settingApplication(kAid, data); }, 1013, 146},
      {1, [](const std::string& data) { return with(emv_setTerminalData, data); }, 505, 4},
      {20, [](const std::string& data) { return with(emv_setTerminalData, data); }, 1022, 146},
      {1, [](const std::string& data) { return with(emv_setCAPK, data); }, 1018, 22},
      {1, [](const std::string& data) { return with(emv_setCRL, data); }, 1016, 22},
      {17, [](const std::string& data) { return with(emv_setCRL, data); }, 1022, 146},
      // These go in one frame, whose data end at 4080 bytes.
      {23, [](const std::string& data) { return with(emv_setApplicationDataTLV, data); }, 4080, 13},
      {17, [](const std::string& data) { return with(emv_setCAPK, data); }, 4080, 13},
      {20, [](const std::string& data) { return with(emv_setException, data); }, 4080, 13},
  };
  for (const auto& [type, call, longest, refusal] : cases) {
    SCOPED_TRACE(longest);
    connect(type);
    // The call that is too long goes first, so that the check for no requests isn't disturbed by
    // the one that is sent.
    EXPECT_EQ(call(repeat("01", longest + 1))(), refusal);
    EXPECT_EQ(sent(), Texts{});
    EXPECT_EQ(call(repeat("01", longest))(), 0);
  }
}

TEST_F(ContactKernel, KeepsItsIdentity) {
  const std::string text = ascii("TERM0042");
  expectByReader([] { return emv_setTerminalID("TERM0042"); },
                 {{{1, 7}, {"72468703" + text}},
                  {{6}, {"72468703 0A00 0800" + text}},
                  {{8, 17}, {}},
                  {{21}, {}, 2}});
  // The id must have eight characters, and seven are refused even by type 17, which sends nothing
  // for a valid one.
  expectByReader([] { return emv_setTerminalID("TERM042"); }, {{{1, 17}, {}, 4}});
  // Here Halvard uses the plain form of type 1 without lengths, and its answer below comes without
  // the usual head too.
  expectByReader([] { return emv_setInterfaceDeviceSerialNumber("TERM0042"); },
                 {{{1, 6}, {"72468603" + text}}, {{17}, {}, 2}});

  const auto readId = ofText(emv_retrieveTerminalID_Len);
  expectByReader(intoBuffer(readId), {{{1}, {"72468701"}}, {{6}, {"724687010000"}}, {{9, 20}, {}}},
                 answering(text));
  expectByReply(readId, {{1, ack(text), 0, text, 9},
                         {6, ack(kHead + "0100 0800" + text), 0, text},
                         {6, ack(kHead + "0000"), 0, ""},
                         {23, ok(), 0, ""}});

  const auto readNumber = ofText(emv_retrieveInterfaceDeviceSerialNumber_Len);
  expectByReader(intoBuffer(readNumber), {{{1, 6}, {"72468601"}}}, answering(text));
  expectByReply(readNumber, {{6, ack(text), 0, text}, {1, ack(text), 22, "", 8}, {1, ack(), 2}});
}

TEST_F(ContactKernel, KeepsListsAndLogsOnTheTz9120Only) {
  uint32_t headValue = 0;
  // Binds the third output, so that the log call fits the helpers and its head value can be
  // checked separately.
  const auto readLog = [&](uint8_t* out, int* length) {
    return emv_retrieveTransactionLog(out, length, &headValue);
  };
  const std::pair<std::function<int()>, std::string> commands[] = {
      {intoBuffer(emv_retrieveTransactionLogStatus), "84-00"},
      {emv_removeTransactionLog, "84-01"},
      {intoBuffer(readLog), "84-02 0180"},
      {intoBuffer(emv_retrieveCRLStatus), "84-03"},
      {intoBuffer(emv_retrieveExceptionLogStatus), "84-08"},
      {with(emv_setException, "0847"), "84-09 0847"},
      {with(emv_removeException, "0847"), "84-0A 0847"},
      {emv_removeAllExceptions, "84-0B"},
      {intoBuffer(emv_retrieveExceptionList), "84-0C 30000000"}};
  // Twelve bytes in three fields. The middle one is what the log call returns as its head value,
  // high byte first.
  const std::string head = "00000001 12345678 00000002";
  for (const auto& [call, request] : commands) {
    expectByReader(call, {{{20}, {request}}, {{1, 23}, {}, 2}}, answering(head + kCrlEntry));
  }

  // The twelve bytes of head are stripped. Nine bytes after them are a whole entry, while eight
  // give 10.
  expectByReply(emv_retrieveExceptionList,
                {{20, ok(head + kCrlEntry), 0, kCrlEntry}, {20, ok(head + repeat("11", 8)), 10}});
  // The loop above has already read the log with success, so the value is cleared to show that a
  // buffer too small leaves it alone.
  headValue = 0;
  expectByReply(readLog, {{20, ok(head + "AABB"), 146, "", 1}});
  EXPECT_EQ(headValue, 0U);
  expectByReply(readLog, {{20, ok(head + "AABB"), 0, "AABB"}});
  EXPECT_EQ(headValue, 0x12345678U);
}

TEST_F(ContactKernel, RefusesBadArgumentsAndBusyReaders) {
  EXPECT_EQ(emv_removeTerminalData(), 147);
  EXPECT_EQ(emv_setTerminalID("TERM0042"), 1);

  const In aid{kAid};
  // Bad arguments give 4 on type 1 and 5 on type 23. They are checked before the type: type 1
  // answers 2 to a configuration of 23, which it doesn't support, but 4 to 24. AIDs of four and of
  // 17 bytes are both refused.
  for (const std::function<int()>& call : std::vector<std::function<int()>>{
           settingApplication("A0000009", kTlv), settingApplication(repeat("A0", 17), kTlv),
           [&] { return emv_setApplicationData(aid.data(), aid.length(), nullptr, 0); },
           [] { return emv_removeApplicationData(nullptr, 5); },
           with(emv_removeApplicationData, ""), with(emv_removeCAPK, ""),
           with(emv_setTerminalData, ""), with(emv_setCAPK, "A000000999"),
           [] { return emv_setTerminalMajorConfiguration(24); },
           [] { return emv_getEMVKernelVersion(nullptr); },
           [] { return emv_removeCRL(nullptr, 0); }}) {
    expectByReader(call, {{{1}, {}, 4}, {{23}, {}, 5}});
  }

  connect(NVK_DEVICE_VAQ2);
  // Each flag is raised for one pass only, so each code comes from its own flag.
  for (const auto& [flag, code] : {std::pair{&isCMRBusy, 165}, {&s_stopThread, 150}}) {
    const FlagScope busy{*flag};
    EXPECT_EQ(emv_removeAllCAPK(), code);
  }
  const FlagScope swipe{isMSRBusy};
  // With the same flag raised, the code depends on the call: 148 here and 151 for the key indexes.
  EXPECT_EQ(emv_removeAllCRL(), 148);
  EXPECT_EQ(intoBuffer(of(emv_retrieveCAPKRIDIndexes, "A000000999"))(), 151);
  EXPECT_EQ(sent(), Texts{});
}

}  // namespace
}  // namespace nvk::test

/*
 * Runs the calls that open, select, configure and close the link against simulated readers. A test
 * puts readers on the bus with plug(), or uses connect() for one of a given type, then calls
 * device_init() and checks return codes, open handles and the requests that each reader received.
 * The list of VAQ2 devices comes from a file or from memory and is checked after a new
 * device_init(). Callbacks such as s_pPIN_f are shared state: they are parked when a link goes
 * down, and restoreCallbacks() brings them back.
 */
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "link/exchange.h"
#include "support/worker.h"
#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Connection = ReaderTest;

// The PID goes in as text, so that a test can also write forms such as "0x5001" or "0000005002".
std::string listed(const std::string& name, const std::string& pid, const std::string& alt = "") {
  return "<Device>\n <Product>" + name + "</Product>\n <PID>" + pid +
         "</PID>\n <Gen>3</Gen>\n <AltDevice>" + alt + "</AltDevice>\n</Device>\n";
}

std::string nameOf(int type) {
  char name[30];
  return device_getDeviceName(type, name, sizeof name) != 0 ? name : "none";
}

TEST_F(Connection, OpensEveryReaderOnceAndSelectsTheFirst) {
  EXPECT_EQ(device_init(), 10);
  Reader& first = plug(0x3530);
  Reader& second = plug(0x4661);
  ASSERT_EQ(device_init(), 0);
  // A second call with the readers already open must succeed without adding handles: the count
  // below stays at two.
  ASSERT_EQ(device_init(), 0);
  EXPECT_EQ(openHandles(), 2);
  EXPECT_EQ(device_getCurrentDeviceType(), 17);
  EXPECT_EQ(nameOf(17), "TZ2140_USB");

  ASSERT_EQ(device_setCurrentDevice(8), 1);
  EXPECT_EQ(DoCMD_str_noback("784601"), 0);
  EXPECT_EQ(first.takeRequests(), Texts{});
  EXPECT_EQ(second.takeRequests(), Texts{"784601"});

  // These calls return 1 for success, unlike the codes where 0 is success. A failed selection also
  // drops the reader that was selected: the command then fails with 1 instead of going to type 8.
  for (const int absent : {12, -1, 44}) {
    EXPECT_EQ(device_setCurrentDevice(absent), 0);
    EXPECT_EQ(device_isConnected(), 0);
    EXPECT_EQ(DoCMD_str_noback("784601"), 1);
  }
}

TEST_F(Connection, LeaksNoHandle) {
  plug(0x3710);
  // Three readers are plugged in but two handles stay open, and the request at the end arrives at
  // this reader, not at 0x3710.
  Reader& sameRow = plug(0x4480);
  plug(0x3530);

  setBusFaults({.initFails = true});
  EXPECT_EQ(device_init(), 10);
  // One reader that cannot be opened fails the whole device_init(). Handles left over from these
  // forty attempts would show in the count of two below.
  setBusFaults({.unopenableProduct = 0x3530});
  for (int attempt = 0; attempt < 40; ++attempt) ASSERT_EQ(device_init(), 10);
  setBusFaults({});

  for (int cycle = 0; cycle < 40; ++cycle) {
    device_close();
    ASSERT_EQ(device_init(), 0);
    ASSERT_EQ(openHandles(), 2);
  }
  EXPECT_EQ(sendZrg({0x18, 0x01}).code, 0);
  EXPECT_EQ(sameRow.takeRequests(), Texts{"18-01"});
}

TEST_F(Connection, NumbersFiveVaq2ReadersFromTheFile) {
  std::string list = "<Devices>\n";
  for (int i = 1; i <= 6; ++i) {
    list +=
        listed("Model " + std::to_string(i), "500" + std::to_string(i), i == 2 ? "BRAMWAY3" : "");
    // Plugged in against the order of the list: 0x5006 first, 0x5001 last. Types follow the
    // plugging, so 23 is "Model 6" and 27, the fifth, is "Model 2". "Model 1" comes sixth and gets
    // type 0.
    plug(static_cast<uint16_t>(0x5007 - i));
  }
  std::filesystem::create_directory("etc");
  writeFile("etc/VAQ2_Devices.xml", list + "</Devices>\n" + listed("Behind the end", "5009"));
  ASSERT_EQ(device_setConfigPath("etc"), 0);
  ASSERT_EQ(device_init(), 0);

  EXPECT_EQ(nameOf(23), "Model 6");
  EXPECT_EQ(nameOf(27), "Model 2");
  int pid = 0, gen = 0, alt = 0;
  EXPECT_TRUE(device_getDevicePid(27, &pid) && device_getDeviceGen(27, &gen) &&
              device_getDeviceAlt(27, &alt));
  // The PID text "5002" is read as hexadecimal, and the alternative name "BRAMWAY3" becomes type
  // 13.
  EXPECT_EQ(std::tuple(pid, gen, alt), std::tuple(0x5002, 3, 13));
  EXPECT_EQ(device_isAttached(0), 1) << "the sixth has no type";
  EXPECT_EQ(isVAQ2Pid(0x5009), 0);
}

TEST_F(Connection, AListEndsAtItsFirstBadEntryOrItsFiftieth) {
  plug(0x3530);
  std::string sixty;
  // PIDs 0x5010 to 0x5069. The fiftieth is 0x5059, so 0x5060 is the first one lost.
  for (int i = 10; i < 70; ++i) sixty += listed("M", "50" + std::to_string(i));
  const struct {
    std::string list;
    int lastKept;
    int firstLost;
  } cases[] = {
      {listed("A", "0x5001") + listed(std::string(30, 'B'), "5002") + listed("C", "5003"), 0x5001,
       0x5003},
      {listed("A", "5001") + listed("B", "0000005002"), 0x5001, 0x5002},
      {sixty, 0x5059, 0x5060},
  };
  for (const auto& [list, lastKept, firstLost] : cases) {
    for (const bool inMemory : {false, true}) {
      // For a list in memory the file names the PID that must stay unknown, so reading the file by
      // mistake would fail the test. A length of 0 selects the file.
      writeFile("VAQ2_Devices.xml", inMemory ? listed("Unread", be(firstLost)) : list);
      ASSERT_EQ(device_setVAQ2DevicesConfigs(list.data(), inMemory ? lengthOf(list) : 0), 0);
      device_close();
      ASSERT_EQ(device_init(), 0);
      EXPECT_TRUE(isVAQ2Pid(lastKept) && !isVAQ2Pid(firstLost)) << inMemory << list;
    }
  }
  EXPECT_EQ(device_setVAQ2DevicesConfigs(std::string(6000, ' ').data(), 6000), 10);
  EXPECT_EQ(device_setVAQ2DevicesConfigs(std::string(5999, ' ').data(), 5999), 0);
  EXPECT_EQ(device_setConfigPath(std::string(199, 'a').c_str()), 10);
  EXPECT_EQ(device_setConfigPath(std::string(198, 'a').c_str()), 0) << "199 with its '/'";
}

TEST_F(Connection, AnUnlistedReaderIsOpenedButNotUsable) {
  plug(0x5001);
  // device_init() returns 0 here all the same, so the unusable reader shows in the printed message
  // and in device_isConnected().
  EXPECT_TRUE(printedBy([] { EXPECT_EQ(device_init(), 0); }).starts_with("Could not open the USB"));
  EXPECT_EQ(device_isConnected(), 0);
}

TEST_F(Connection, CallbacksAreParkedWhileTheLinkIsDown) {
  s_pPIN_f.set(record<PINData>);
  device_close();
  EXPECT_TRUE(s_pPIN_f) << "nothing was open";

  connect(NVK_DEVICE_TZ2140_USB);
  EXPECT_FALSE(s_pPIN_f);
  registerLogCallBk([](const uint8_t*, int) {}, nullptr);
  // This parks the callbacks again while the PIN slot is empty. The log callback registered in
  // between is not among those that come back.
  connect(NVK_DEVICE_TZ2140_USB);
  restoreCallbacks();
  EXPECT_TRUE(s_pPIN_f) << "an empty slot does not replace the parked callback";
  EXPECT_FALSE(pSendCallBack_log);
}

TEST_F(Connection, ClosingEndsAReplyWait) {
  for (const int type : {NVK_DEVICE_TZ2140_USB, NVK_DEVICE_TESSOLY_HID}) {
    connect(type).on("", Replies{});
    SetReadTimeoutInterval(s_husb, 300'000);
    ASSERT_EQ(startWorker([] {
                const In command{"0240"};
                Out out;
                events<int>().push(
                    device_SendDataCommand(command.data(), 2, nullptr, 0, out.data(), &out.length));
              }),
              0);
    // The command must be on its way before the close, or the close would not meet a reply wait.
    // The wait could last 300 seconds, but has to end with a code other than 0.
    reader().awaitRequest("02");
    EXPECT_LE(durationOf(device_close), 110ms);
    EXPECT_NE(events<int>().next(), 0);
  }
}

TEST_F(Connection, TheOtherLinksParkTheCallbacksAndFail) {
  const int server = socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 lets the system choose a free port, which getsockname() then reads back. Until listen()
  // is called, a connection to it is refused.
  sockaddr_in address{AF_INET, 0, {htonl(INADDR_LOOPBACK)}, {}};
  socklen_t size = sizeof address;
  ASSERT_EQ(bind(server, reinterpret_cast<sockaddr*>(&address), size), 0);
  getsockname(server, reinterpret_cast<sockaddr*>(&address), &size);
  const auto tcp = [&] {
    EXPECT_EQ(tcpip_device_init(0, ntohs(address.sin_port), "127.0.0.1"), 10);
  };

  s_pPIN_f.set(record<PINData>);
  EXPECT_EQ(printedBy(tcp), "CLIENT ERROR: connecting\n");
  EXPECT_TRUE(s_pPIN_f);

  listen(server, 1);
  // The system completes the connection from the listen queue, so the client needs no accept()
  // yet. It still gets 10, but now the callbacks are parked.
  tcp();
  EXPECT_FALSE(s_pPIN_f);
  const int peer = accept(server, nullptr, nullptr);
  char byte = 0;
  EXPECT_EQ(read(peer, &byte, 1), 0) << "the socket is closed";
  close(peer);
  close(server);

  restoreCallbacks();
  EXPECT_EQ(rs232_device_init(28, 1, 9600), 10);
  EXPECT_FALSE(s_pPIN_f);
  connect(NVK_DEVICE_RK9);
  EXPECT_EQ(rs232_device_init(28, 1, 9600), 0);

  int status = -1;
  EXPECT_EQ(libpos_init(nullptr, &status), 1);
  EXPECT_EQ(status, 0);
}

TEST_F(Connection, ASmallStackSettingDoesNotCrashADelivery) {
  // Set before the worker starts, because a thread's stack size is fixed when the thread is
  // created.
  sdkThreadSize = 16 * 1024;
  s_pMSR_f.set([](int event, CardData card) { record(event, &card); });
  ASSERT_EQ(startWorker([] {
              CardData card{};
              card.readerStatus = 7;
              deliverCardData(CARD_EVENT_DATA, card);
            }),
            0);
  EXPECT_EQ(deliveries<CardData>().next().record->readerStatus, 7);
}

}  // namespace
}  // namespace nvk::test

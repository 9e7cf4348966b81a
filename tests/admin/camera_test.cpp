#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;

class Camera : public CommandTest {
 protected:
  Reader& useCamera() {
    use(kTz7190);
    device_registerCameraCallBk(record<CameraData>);
    return reader();
  }

  /// The next event and its data, after which the camera must be free.
  static std::pair<int, std::string> outcome() {
    const auto [event, data] = deliveries<CameraData>().next();
    expectIdle();
    EXPECT_FALSE(deliveries<CameraData>().poll()) << "a second event";
    return {event, hex(data->data, data->dataLen)};
  }
};

TEST_F(Camera, StartsSendTheirTimeoutAndWaitTwoSecondsLonger) {
  const std::tuple<Call, std::string, Millis> cases[] = {
      {CALL(device_startQRCodeScan(0)), "61-41 00000000", 32s},
      {CALL(device_startQRCodeScan(31)), "61-41 0002001F0000", 33s},
      {CALL(device_startQRCodeScanWithDisplayWindowInfo(30, 10, 20, 200, 150)),
       "61-41 00000008000A001400C80096", 32s},
      {CALL(device_startTakingPhoto(29)), "61-43", 32s},
      {CALL(device_startTakingPhoto(45)), "61-43 002D", 47s}};
  useCamera();
  for (const auto& [start, request, wait] : cases) {
    SCOPED_TRACE(start.name);
    Out unused;
    EXPECT_EQ(start.run(unused), 0);
    EXPECT_EQ(sent(), Texts{request});
    EXPECT_FALSE(deliveries<CameraData>().poll(wait - 10ms));
    EXPECT_LT(durationOf([] { EXPECT_EQ(deliveries<CameraData>().next().event, 3); }), 300ms);
    expectIdle();
  }
}

TEST_F(Camera, TheResultFrameDecidesTheEvent) {
  const std::string full = repeat("41", 1024);
  const std::tuple<Reply, int, std::string> cases[] = {
      {ok("410000"), 2, "410000"}, {status(0x63, "41"), 2, "41"}, {ok(full), 2, full},
      {ok(full + "41"), 1, ""},    {status(0x08, "41"), 3, ""},   {status(0x0A, "41"), 1, ""},
      {raw("0102"), 3, ""}};  // No frame of the camera's: the scan waits on, to its end.
  useCamera();
  for (const auto& [result, event, data] : cases) {
    reader().once("61-41", {status(0x63), zrg(0x61, 0x01, "00"), result.after(5s)});
    EXPECT_EQ(device_startQRCodeScan(30), 99);
    EXPECT_EQ(device_pingDevice(), 165);
    EXPECT_EQ(device_startTakingPhoto(30), 165);
    EXPECT_EQ(outcome(), std::pair(event, data));
  }
}

TEST_F(Camera, AResultThatCameInPartIsNoData) {
  const std::string whole = sim::zrgFrame(0x61, 0, repeat("41", 200));
  const Reply brokenOff = raw(whole).slowly(1s);
  const Reply shorterThanAnnounced = raw(whole.substr(0, 200));
  for (const Reply& result : {brokenOff, shorterThanAnnounced}) {
    useCamera().once("61-41", {ok(), result.after(1s)});
    EXPECT_EQ(device_startQRCodeScan(30), 0);
    EXPECT_EQ(outcome(), std::pair(1, std::string{}));
    sleepFor(5s);
  }
}

TEST_F(Camera, AStopIsReportedOnceItIsOver) {
  const struct {
    int (*stop)();
    std::string request;
    Replies replies;
    int result;
    int event;
  } cases[] = {{device_stopQRCodeScan, "61-42", {ok()}, 0, 5},
               {device_stopTakingPhoto, "61-44", {status(0x08), status(0x0B)}, 11, 3},
               {device_stopQRCodeScan, "61-42", {status(0x08)}, 8, 5},
               {device_stopQRCodeScan, "61-42", {ok("41"), ok()}, 0, 5}};
  useCamera();
  for (const auto& [stop, request, replies, result, event] : cases) {
    reader().once(request, replies);
    EXPECT_EQ(device_startQRCodeScan(30), 0);
    sleepFor(1s);
    EXPECT_EQ(stop(), result);
    EXPECT_EQ(sent().back(), request);
    EXPECT_EQ(outcome(), std::pair(event, std::string{}));
  }
}

TEST_F(Camera, ARefusedIdleStopDoesNotCancelTheNextScan) {
  useCamera().once("61-42", {status(0x0B)});
  EXPECT_EQ(device_stopQRCodeScan(), 0x0B);
  reader().once("61-41", {ok(), ok("41").after(1s)});
  EXPECT_EQ(device_startQRCodeScan(30), 0);
  EXPECT_EQ(outcome().first, 2);
}

TEST_F(Camera, AFailedStartLeavesNothingBehind) {
  useCamera().once("61-41", {status(0x0A)});
  EXPECT_EQ(device_startQRCodeScan(30), 0x0A);
  reader().once("61-41", {});
  EXPECT_EQ(device_startQRCodeScan(30), 10);
  failThreadCreation();
  EXPECT_EQ(device_startQRCodeScan(30), 10);
  expectIdle();
  EXPECT_FALSE(deliveries<CameraData>().poll());
}

TEST_F(Camera, AnUnplugFreesTheCameraWithoutAnEvent) {
  useCamera();
  EXPECT_EQ(device_startQRCodeScan(30), 0);
  sleepFor(1s);
  unplug(reader());
  winCallback(0);
  replug(reader());
  winCallback(1);
  expectIdle();
  EXPECT_EQ(device_pingDevice(), 0);
  EXPECT_FALSE(deliveries<CameraData>().poll(40s));
}

TEST_F(Camera, ChecksComeInTheirOrder) {
  const Call start = CALL(device_startQRCodeScan(65537));
  expectServices({{start, 147, {}, 2, {{23, kUxaSideTypes}}},
                  {CALL(device_stopTakingPhoto()), 147, {}, 2, {{23, kUxaSideTypes}}},
                  {CALL(device_setCameraParameters(1, 0)), 147, {23}, 2}});
  expectRefusals(kTz7190, 5,
                 {start, CALL(device_startTakingPhoto(-1)), CALL(device_setCameraParameters(2, 0)),
                  CALL(device_getCameraParameters(out.data(), nullptr))});
  const FlagScope swipe{isMSRBusy};
  expectRefusals(kTz7190, 148, {start});
  const FlagScope pinEntry{isPINBusy};
  expectRefusals(kTz7190, 149, {start});
  AutoPollOn = true;
  EXPECT_EQ(device_startQRCodeScan(30), 11);
}

TEST_F(Camera, Parameters) {
  expectCommands({{{23}, CALL(device_setCameraParameters(0, 7)), "61-46 00000002 0107"},
                  {{23}, CALL(device_setCameraParameters(1, 7)), "61-46 00000002 0200"}});

  const Call get = CALL(device_getCameraParameters(&out.room[0], &out.room[1]));
  const std::string request = "61-46 00000002 0000";
  expectQueries({{23, get, request, {ok("0002 0107")}, 0, "0007", 2},
                 {23, get, request, {ok("0002 0207")}, 0, "0100", 2},
                 {23, get, request, {ok("0002 0307")}, 10},
                 {23, get, request, {ok("0003 0107")}, 10},
                 {23, get, request, {ok("0002 01")}, 10}});
}

}  // namespace
}  // namespace nvk::test

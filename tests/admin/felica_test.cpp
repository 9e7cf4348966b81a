#include "tests/harness/command_test.h"

namespace nvk::test {
namespace {

using namespace sim;
using Felica = CommandTest;

const uint8_t kPoll[] = {0xFF, 0x03};
const uint8_t kServices[] = {0x09, 0x00, 0x0B, 0x00};
const uint8_t kBlocks[] = {0x80, 0x00, 0x00, 0x01, 0x02, 0, 0, 0, 0, 0};
const Buffer kFill(600, 0x5A);

TEST_F(Felica, CommandsSendTheirBytes) {
  const uint8_t* const fill = kFill.data();
  expectCommands({
      {{23}, CALL(felica_read(kServices, 2, 1, kBlocks, 2, BYTES)), "2C-41 06 01 0900 01 8000"},
      {{23},
       CALL(felica_write(kServices, 4, 2, kBlocks, 5, fill, 32, BYTES)),
       "2C-41 08 02 09000B00 02 8000000102" + repeat("5A", 32)},
      {{23}, CALL(felica_requestService(kServices, 3, BYTES)), "2C-41 02 01 09000B"},
      {{23}, CALL(felica_authentication(fill, 16)), "2C-42" + repeat("5A", 16)},
      {{23}, CALL(felica_readWithMac(2, kBlocks, 5, BYTES)), "2C-43 06 02 8000000102"},
      {{23}, CALL(felica_writeWithMac(0x82, fill, 16)), "2C-43 08 82" + repeat("5A", 16)},
      {{23}, CALL(felica_SendCommand(fill, 255, BYTES)), "2C-44 FF" + repeat("5A", 255)},
  });
}

TEST_F(Felica, PollWaitsASecondLongerThanTheReader) {
  const Call poll = CALL(felica_poll(kPoll, 2, BYTES));
  expectQueries({
      {23, poll, "2C-40 FF03", {ok("0102").after(3900ms)}, 0, "0102", 2},
      {23, poll, "2C-40 FF03", {ok("0102").after(4100ms)}, 10},
      {23, poll, "2C-40 FF03", {ok("0102")}, 146, "", 1},
      {23, poll, "2C-40 FF03", {ok()}, 0, ""},
  });
}

TEST_F(Felica, RefusesOtherReadersAndBadArguments) {
  const uint8_t* const fill = kFill.data();
  expectServices({{CALL(felica_poll(kPoll, 2, BYTES)), 147, {23}, 2},
                  {CALL(felica_authentication(fill, 16)), 147, {23}, 2}});
  expectRefusals(
      23, 5,
      {CALL(felica_poll(kServices, 2, BYTES)), CALL(felica_poll(nullptr, 2, BYTES)),
       CALL(felica_poll(kPoll, 2, out.data(), nullptr)),
       CALL(felica_read(kServices, 3, 1, kBlocks, 2, BYTES)),
       CALL(felica_read(kServices, 2, 5, kBlocks, 10, BYTES)),
       CALL(felica_read(kServices, 2, 2, kBlocks, 3, BYTES)),
       CALL(felica_read(kServices, 2, 2, kBlocks, 7, BYTES)),
       CALL(felica_write(kServices, 2, 2, kBlocks, 4, fill, 31, BYTES)),
       CALL(felica_requestService(fill, 512, BYTES)), CALL(felica_authentication(fill, 15)),
       CALL(felica_readWithMac(4, kBlocks, 8, BYTES)), CALL(felica_writeWithMac(0, fill, 17)),
       CALL(felica_SendCommand(fill, 256, BYTES))});
}

}  // namespace
}  // namespace nvk::test

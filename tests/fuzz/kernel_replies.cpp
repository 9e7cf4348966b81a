// The first byte picks a reader, the second the caller's capacity; the rest answers every command.

#include <memory>

#include "NorvikSDK.h"
#include "simulator/bus.h"
#include "tests/harness/fuzz/target.h"

using namespace nvk;

namespace {

constexpr uint16_t kProducts[] = {sim::product::kTessolyHid, sim::product::kHalvardPro,
                                  sim::product::kTz2140Usb, sim::product::kTz9120};
constexpr uint8_t kName[] = {0xA0, 0x00, 0x00, 0x09, 0x99, 0x01};

template <auto read>
int byName(uint8_t* out, int* length) {
  return read(kName, lengthOf(kName), out, length);
}

template <auto read>
int ofText(uint8_t* out, int* length) {
  return read(reinterpret_cast<char*>(out), length);
}

int readGroup(uint8_t* out, int* length) { return ctls_getConfigurationGroup(1, out, length); }

int readLog(uint8_t* out, int* length) {
  uint32_t headValue = 0;
  return emv_retrieveTransactionLog(out, length, &headValue);
}

constexpr int (*kReads[])(uint8_t*, int*) = {ofText<emv_getEMVKernelVersion_Len>,
                                             ofText<emv_retrieveTerminalID_Len>,
                                             emv_getEMVKernelCheckValue,
                                             byName<emv_retrieveApplicationData>,
                                             emv_retrieveAIDList,
                                             emv_retrieveTerminalData,
                                             byName<emv_retrieveCAPK>,
                                             emv_retrieveCAPKList,
                                             emv_retrieveCRL,
                                             emv_retrieveExceptionList,
                                             readLog,
                                             ctls_retrieveAIDList,
                                             ctls_retrieveCAPKList,
                                             readGroup};

}  // namespace

FUZZ_TARGET(input) {
  if (input.size() < 2) return;
  const Bytes answer = slice(input, 2, 1100);
  const uint16_t product = kProducts[input[0] % std::size(kProducts)];
  const int capacity = input[1];

  sim::plug(product).on("", [data = sim::hex(answer)](const sim::Request& request) {
    return sim::Replies{request.framing == sim::Framing::kUxa ? sim::uxa(data) : sim::ok(data)};
  });
  FUZZ_CHECK(device_init() == 0);

  for (const auto read : kReads) {
    const auto room = std::make_unique<uint8_t[]>(capacity);
    int length = capacity;
    read(room.get(), &length);
    FUZZ_CHECK(inRange(length, 0, capacity));
  }
  emv_removeAllApplicationData();
  emv_removeAllCAPK();
  ctls_removeAllApplicationData();

  device_close();
  FUZZ_CHECK(sim::faults().empty());
  sim::clearBus();
}

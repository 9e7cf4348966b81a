// The USB bus of the simulated readers. Linking it replaces hidapi's functions.
#pragma once

#include "simulator/reader.h"

namespace nvk::sim {

namespace product {
constexpr uint16_t kRk9 = 0x1050;
constexpr uint16_t kBramwayS = 0x2830;
constexpr uint16_t kDulvexIV = 0x3130;
constexpr uint16_t kDulvexIVTtk = 0x3140;
constexpr uint16_t kTindral = 0x3410;
constexpr uint16_t kSolvi = 0x3510;
constexpr uint16_t kTz2140AudioJack = 0x3520;
constexpr uint16_t kTz2140Usb = 0x3530;
constexpr uint16_t kTz2140Bluetooth = 0x3540;
constexpr uint16_t kBramway = 0x3710;
constexpr uint16_t kTessolyKb = 0x3810;
constexpr uint16_t kTessolyHid = 0x3820;
constexpr uint16_t kTessolyTtk = 0x3830;
constexpr uint16_t kTessolyS = 0x3920;
constexpr uint16_t kHalvardPro = 0x4010;
constexpr uint16_t kTz9120 = 0x4210;
constexpr uint16_t kGravikHid = 0x4520;
constexpr uint16_t kGravikKb = 0x4521;
constexpr uint16_t kQuibb = 0x4640;
constexpr uint16_t kRk7 = 0x4660;
constexpr uint16_t kVaq2 = 0x4442;  ///< Known only through kDeviceList.
}  // namespace product

constexpr std::string_view kDeviceList =
    "<Devices><Device><Product>Simulated VAQ2</Product><PID>4442</PID><Gen>2</Gen>"
    "<AltDevice></AltDevice></Device></Devices>";

/// A product id for each reader type that a USB search can yield.
const std::map<int, uint16_t>& productsByType();

/// Puts a new reader on the bus. It lives until clearBus().
Reader& plug(uint16_t productId);

/// Takes a reader off the bus, and puts it back with its rules intact.
void unplug(Reader& reader);
void replug(Reader& reader);

/// Forgets every reader and every fault. No handle may be open.
void clearBus();

struct BusFaults {
  bool initFails = false;
  int unopenableProduct = 0;
};
void setBusFaults(BusFaults faults);

int openHandles();

/// How the host has broken the protocol, or hidapi's rules, with any reader.
std::vector<std::string> faults();

}  // namespace nvk::sim

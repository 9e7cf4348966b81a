#include "link/reader_models.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "link/reader_set.h"

namespace nvk {
namespace {

struct Names {
  const char* display;
  const char* brief;
};

// By reader type.
constexpr Names kNames[] = {
    {"Unknown Device", nullptr},
    {"Tessoly HID", "Tessoly"},
    {"Tessoly KB", "Tessoly"},
    {"Tessoly S HID", "Tessoly"},
    {"Tessoly S KB", "Tessoly"},
    {"Tessoly S TTK HID", "Tessoly"},
    {"Halvard Pro", "HalvardPro"},
    {"Tindral II", "TindralII"},
    {"RK7", "RK7"},
    {"RK9", "RK9"},
    {"Dulvex", "Dulvex"},
    {"Dulvex I_V", "DulvexI_V"},
    {"TZ2140 Audio Jack", "TZ2140_AJ"},
    {"Bramway III", "BramwayIII"},
    {"Bramway III S", "BramwayIII"},
    {"Quibb Reader", "QuibbReader"},
    {"Solvi", "Solvi"},
    {"TZ2140 USB", "TZ2140_USB"},
    {"Dulvex I_V TTK", "DulvexI_V"},
    {"TZ2140 Bluetooth", "TZ2140_BT"},
    {"TZ9120", "TZ9120"},
    {"Gravik 2 HID", nullptr},
    {"Gravik 2 KB", nullptr},
    {"VAQ2", nullptr},
    {"VAQ2", nullptr},
    {"VAQ2", nullptr},
    {"VAQ2", nullptr},
    {"VAQ2", nullptr},
    {"Tindral II RS232", "TindralII"},
    {"Halvard Pro RS232", "HalvardPro"},
    {"Bramway III RS232", "BramwayIII"},
    {"Bramway III S RS232", "BramwayIII"},
    {"Quibb Reader", "QuibbReader"},
    {"TZ2140 RS232", "TZ2140_COM"},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
    {"VAQ2 RS232", nullptr},
};
static_assert(std::size(kNames) == kLastReaderType + 1);

constexpr UsbProduct kProducts[] = {
    {0x1050, NVK_DEVICE_RK9, "NVK_DEVICE_RK9"},
    {0x2830, NVK_DEVICE_BRAMWAY_III_S, "NVK_DEVICE_BRAMWAY_III_S"},
    {0x3130, NVK_DEVICE_DULVEX_I_V, "NVK_DEVICE_DULVEX_I_V"},
    {0x3140, NVK_DEVICE_DULVEX_I_V_TTK, "NVK_DEVICE_DULVEX_I_V_TTK"},
    {0x3410, NVK_DEVICE_TINDRAL_II, "NVK_DEVICE_TINDRAL_II"},
    {0x3510, NVK_DEVICE_SOLVI, "NVK_DEVICE_SOLVI"},
    {0x3520, NVK_DEVICE_TZ2140_AJ, "NVK_DEVICE_TZ2140_AJ"},
    {0x3530, NVK_DEVICE_TZ2140_USB, "NVK_DEVICE_TZ2140_USB"},
    {0x3540, NVK_DEVICE_TZ2140_BT, "NVK_DEVICE_TZ2140_BT"},
    {0x3710, NVK_DEVICE_BRAMWAY_III, "NVK_DEVICE_BRAMWAY_III/IV"},
    {0x3810, NVK_DEVICE_TESSOLY_KB, "NVK_DEVICE_TESSOLY_KB"},
    {0x3820, NVK_DEVICE_TESSOLY_HID, "NVK_DEVICE_TESSOLY_HID"},
    {0x3830, NVK_DEVICE_TESSOLY_S_TTK, "NVK_DEVICE_TESSOLY_S_TTK"},
    {0x3920, NVK_DEVICE_TESSOLY_S, "NVK_DEVICE_TESSOLY_S"},
    {0x4010, NVK_DEVICE_HALVARD_PRO, "NVK_DEVICE_HALVARD_PRO"},
    {0x4210, NVK_DEVICE_TZ9120, "NVK_DEVICE_TZ9120"},
    {0x4480, NVK_DEVICE_BRAMWAY_III, "NVK_DEVICE_BRAMWAY_IV"},
    {0x4520, NVK_DEVICE_GRAVIK2_HID, "NVK_DEVICE_GRAVIK2_HID"},
    {0x4521, NVK_DEVICE_GRAVIK2_KB, "NVK_DEVICE_GRAVIK2_KB"},
    {0x4522, NVK_DEVICE_GRAVIK2_HID, "NVK_DEVICE_GRAVIK2_HID K"},
    {0x4640, NVK_DEVICE_QUIBB_READER, "NVK_DEVICE_QUIBB_READER"},
    {0x4660, NVK_DEVICE_RK7, "NVK_DEVICE_RK7"},
    {0x4661, NVK_DEVICE_RK7, "NVK_DEVICE_RK7"},
};

const Names& namesOf(int type) { return kNames[kAllReaders.has(type) ? type : NVK_DEVICE_NONE]; }

}  // namespace

const char* shortName(int type) { return namesOf(type).brief; }

const UsbProduct* findProduct(int pid) {
  const auto* const product = std::ranges::find(kProducts, pid, &UsbProduct::pid);
  return product != std::end(kProducts) ? product : nullptr;
}

}  // namespace nvk

using namespace nvk;

const char* getDeviceType(int type) { return namesOf(type).display; }

int isUXA(int type) {
  if (kUxaReaders.has(type)) return 1;
  return kEjkReaders.has(type) ? 2 : 0;
}

char* getDeviceName(int type, char* dest) {
  const char* const name = shortName(type);
  return name != nullptr && dest != nullptr ? std::strcpy(dest, name) : nullptr;
}

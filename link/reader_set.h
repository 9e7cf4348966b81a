#pragma once

#include <cstdint>

#include "norvik/device.h"

namespace nvk {

constexpr int kLastReaderType = NVK_DEVICE_VAQ2_RS232_10;

/// A set of reader types. Join sets with `|` and take one from another with `-`.
class ReaderSet {
 public:
  constexpr ReaderSet() = default;
  constexpr ReaderSet(NVK_DEVICE_TYPE type) : bits_(uint64_t{1} << type) {}

  static constexpr ReaderSet range(NVK_DEVICE_TYPE first, NVK_DEVICE_TYPE last) {
    return fromBits((uint64_t{2} << last) - (uint64_t{1} << first));
  }

  constexpr bool has(int type) const {
    return type >= 0 && type <= kLastReaderType && (bits_ >> type & 1) != 0;
  }

  friend constexpr ReaderSet operator|(ReaderSet left, ReaderSet right) {
    return fromBits(left.bits_ | right.bits_);
  }
  friend constexpr ReaderSet operator-(ReaderSet left, ReaderSet right) {
    return fromBits(left.bits_ & ~right.bits_);
  }

 private:
  static constexpr ReaderSet fromBits(uint64_t bits) {
    ReaderSet set;
    set.bits_ = bits;
    return set;
  }

  uint64_t bits_ = 0;
};

// The models, each with all its link variants.
constexpr ReaderSet kTessolyHid =
    ReaderSet{NVK_DEVICE_TESSOLY_HID} | NVK_DEVICE_TESSOLY_S | NVK_DEVICE_TESSOLY_S_TTK;
constexpr ReaderSet kTessolyKb = ReaderSet{NVK_DEVICE_TESSOLY_KB} | NVK_DEVICE_TESSOLY_S_KB;
constexpr ReaderSet kTessoly = kTessolyHid | kTessolyKb;
constexpr ReaderSet kHalvard = ReaderSet{NVK_DEVICE_HALVARD_PRO} | NVK_DEVICE_HALVARD_PRO_RS232;
constexpr ReaderSet kTindral = ReaderSet{NVK_DEVICE_TINDRAL_II} | NVK_DEVICE_TINDRAL_II_RS232;
constexpr ReaderSet kRkPads = ReaderSet{NVK_DEVICE_RK7} | NVK_DEVICE_RK9;
constexpr ReaderSet kDulvex = NVK_DEVICE_DULVEX;
constexpr ReaderSet kDulvexIV = ReaderSet{NVK_DEVICE_DULVEX_I_V} | NVK_DEVICE_DULVEX_I_V_TTK;
constexpr ReaderSet kTz2140 = ReaderSet{NVK_DEVICE_TZ2140_AJ} | NVK_DEVICE_TZ2140_USB |
                              NVK_DEVICE_TZ2140_BT | NVK_DEVICE_TZ2140_RS232;
constexpr ReaderSet kBramwayS =
    ReaderSet{NVK_DEVICE_BRAMWAY_III_S} | NVK_DEVICE_BRAMWAY_III_S_RS232;
constexpr ReaderSet kBramway = kBramwayS | NVK_DEVICE_BRAMWAY_III | NVK_DEVICE_BRAMWAY_III_RS232;
constexpr ReaderSet kQuibb = ReaderSet{NVK_DEVICE_QUIBB_READER} | NVK_DEVICE_QUIBB_READER_2;
constexpr ReaderSet kSolvi = NVK_DEVICE_SOLVI;
constexpr ReaderSet kTz9120 = NVK_DEVICE_TZ9120;
constexpr ReaderSet kVaq2 = ReaderSet::range(NVK_DEVICE_VAQ2, NVK_DEVICE_VAQ2_5) |
                            ReaderSet::range(NVK_DEVICE_VAQ2_RS232, NVK_DEVICE_VAQ2_RS232_10);

// The three framing families.
constexpr ReaderSet kAllReaders =
    ReaderSet::range(NVK_DEVICE_TESSOLY_HID, NVK_DEVICE_VAQ2_RS232_10);
constexpr ReaderSet kUxaReaders = kTessoly | kHalvard | kTindral | kRkPads | kDulvex;
constexpr ReaderSet kEjkReaders = ReaderSet{NVK_DEVICE_GRAVIK2_HID} | NVK_DEVICE_GRAVIK2_KB;
constexpr ReaderSet kZrgReaders = kAllReaders - kUxaReaders - kEjkReaders;

/// The readers that get the first code of a CodePair.
constexpr ReaderSet kUxaSide = kUxaReaders | kEjkReaders;

/// Whether the selected reader is one of these.
inline bool currentReaderIs(ReaderSet readers) {
  return readers.has(device_getCurrentDeviceType());
}

}  // namespace nvk

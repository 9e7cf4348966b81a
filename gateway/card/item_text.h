// The one text, in a fixed order of tags, in which the items of a chip or a tap are sent.
#pragma once

#include <functional>
#include <string>

#include "support/hex.h"

namespace nvk::gateway {

/// A card's items as TLV streams, by how their values are protected.
struct ItemStreams {
  Bytes plain;
  Bytes masked;
  Bytes encrypted;
};

constexpr auto kSwipeBlockTag = "DFEE23"_hex;
constexpr auto kKsnTag = "DFEE12"_hex;
constexpr auto kTapKsnTag = "FFEE12"_hex;
constexpr auto kTrack2Tag = "57"_hex;
constexpr auto kPanTag = "5A"_hex;
constexpr auto kMaskedTrack2Tag = "DFEF5D"_hex;
constexpr auto kMaskedPanTag = "DFEF5B"_hex;

/// The tags that a reader is asked for after a chip transaction.
Bytes chipResultTags();

/// Has every tag, with an empty value where the card has none. `firmwareVersion` is asked only when
/// the items lack it.
std::string chipItemText(const ItemStreams& items,
                         const std::function<std::string()>& firmwareVersion);

/// Leaves out what the card does not have.
std::string tapItemText(const ItemStreams& items);

}  // namespace nvk::gateway

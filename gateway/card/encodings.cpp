#include "gateway/card/encodings.h"

#include "link/frames.h"
#include "support/hex.h"
#include "transactions/card_data/swipe_layout.h"

namespace nvk::gateway {
namespace {

/// The start byte and the length.
constexpr size_t kLeadSize = 3;

/// Of this card type tracks 2 and 3 are readable, whatever its presence bits say.
constexpr uint8_t kCardWithoutTrack1 = 0xC0;

size_t readableSize(uint8_t cardCode, const SwipeHeader& header) {
  if (cardCode == kCardWithoutTrack1) return header.lengths[1] + header.lengths[2];
  size_t size = 0;
  for (size_t track = 0; track < kTrackCount; ++track) {
    if (header.hasClearTrack(track)) size += header.lengths[track];
  }
  return size;
}

}  // namespace

Payload swipePacket(Bytes swipe) {
  return byteAt(swipe, 0) == kStx ? Payload{swipe} : uxaFrame(swipe);
}

std::string keyboardText(Bytes swipe) {
  const Payload packet = swipePacket(swipe);
  Cursor cursor{packet};
  const SwipeHeader header{cursor.skip(kLeadSize)};
  if (header.announcesOptionalBytes()) cursor.skip(cursor.u8());

  std::string text = toHex(slice(packet, 0, cursor.position()));
  text += asText(cursor.takeUpTo(readableSize(byteAt(packet, kLeadSize), header)));
  return text + toHex(cursor.rest());
}

std::string toBase64(Bytes data) {
  constexpr std::string_view kAlphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  constexpr size_t kGroupBytes = 3;
  constexpr size_t kDigitBits = 6;

  std::string text;
  for (Cursor cursor{data}; !cursor.atEnd();) {
    const Bytes group = cursor.takeUpTo(kGroupBytes);
    const size_t bits = byteAt(group, 0) << 16 | byteAt(group, 1) << 8 | byteAt(group, 2);
    for (size_t digit = 0; digit <= kGroupBytes; ++digit) {
      const size_t value = (bits >> kDigitBits * (kGroupBytes - digit)) % kAlphabet.size();
      text += digit <= group.size() ? kAlphabet[value] : '=';
    }
  }
  return text;
}

std::string dumpOf(Bytes data) {
  if (data.empty()) return "NO Bytes\n";
  return "Byte count = " + std::to_string(data.size()) + "\nByte value : " + toHex(data) + '\n';
}

}  // namespace nvk::gateway

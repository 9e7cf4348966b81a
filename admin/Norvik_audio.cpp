// The audio player of VAQ2 readers.

#include "link/command_gates.h"
#include "link/exchange.h"
#include "norvik/files.h"

using namespace nvk;

namespace {

constexpr ZrgCommand kStop{0x61, 0x30};
constexpr ZrgCommand kPlay{0x61, 0x31};
constexpr ZrgCommand kVolume{0x61, 0x32};

constexpr uint8_t kLoudest = 20;

}  // namespace

int device_playAudio(const char* name, int nameLen, int loop) {
  const std::optional<std::string_view> file = nameOf(name, nameLen, 1);
  const Gate gate = zrgCommandGate(kVaq2).arguments(file.has_value() && isSwitch(loop));
  return sendThrough(gate, kPlay, Payload{}.cString(file.value_or("")).u8(loop));
}

int device_stopAudio(void) { return sendThrough(zrgCommandGate(kVaq2), kStop); }

int device_getAudioVolume(uint8_t* volume) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(volume != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kVolume);
  if (!reply.ok()) return reply.code;
  if (reply.data().empty()) return kFailed;
  *volume = reply.data().front();
  return kOk;
}

int device_setAudioVolume(uint8_t volume) {
  const Gate gate = zrgCommandGate(kVaq2).arguments(volume <= kLoudest);
  return sendThrough(gate, kVolume, std::array{volume});
}

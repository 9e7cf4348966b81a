// What the configuration of the contact kernel and of the contactless kernel have in common.
#pragma once

#include "link/exchange.h"
#include "support/hex.h"

namespace nvk {

constexpr int kLongestKernelData = 4096;

inline bool isKernelData(const uint8_t* data, int length, int least = 0) {
  return isRange(data, length, least, kLongestKernelData);
}

/// A configuration command to a ZRG reader. With a `delay`, see PollerHandOff.
inline ZrgReply sendKernelCommand(ZrgCommand command, Bytes data = {}, Millis delay = 0ms) {
  return sendZrg(command, data, {.capacity = kShortReply, .delay = delay});
}

/// As ZrgReply::copyDataTo(), without the data before `offset`.
int storeDataFrom(size_t offset, const ZrgReply& reply, OutBuffer out,
                  size_t leastSize = kZrgHeaderSize);

/// Which kernel is meant, where one command serves both.
enum Kernel : uint8_t { kContactlessKernel = 1, kContactKernel = 2 };

// ---- Applications, as the contactless kernel and both kernels of a TZ9120 keep them.

constexpr int kShortestAid = 5;
constexpr int kLongestAid = 16;

constexpr auto kAidTag = "9F 06"_hex;
constexpr auto kGroupTag = "DF EE 2D"_hex;
constexpr auto kKernelTag = "DF EE 4F"_hex;

constexpr ZrgCommand kGetApplication{0x03, 0x04};
constexpr ZrgCommand kGetAllApplications{0x03, 0x05};
constexpr ZrgCommand kSetApplication{0x04, 0x02};
constexpr ZrgCommand kRemoveApplication{0x04, 0x04};

inline bool isAid(const uint8_t* aid, int length) {
  return isRange(aid, length, kShortestAid, kLongestAid);
}

/// The filters of getAidStringsCheckContact.
enum class AidFilter { kContactOnly = 1, kAll = 2 };

/// Gives the caller the AIDs of a reader's records as hexadecimal texts, each with its NUL.
int storeAidTexts(Bytes records, AidFilter filter, OutBuffer out);

/// Removes each AID of such a list of texts, until one fails.
int removeListedAids(Bytes texts, int (*remove)(const uint8_t* aid, int aidLen));

// ---- Certification authority public keys

constexpr int kRidSize = 5;
constexpr int kKeyIdSize = kRidSize + 1;

inline bool isKeyId(const uint8_t* id, int length) { return id != nullptr && length == kKeyIdSize; }

/// The commands by which a ZRG reader keeps the keys of one kernel.
struct KeyCommands {
  ZrgCommand read;
  ZrgCommand write;
  ZrgCommand remove;
  ZrgCommand list;
  ZrgCommand listIndexes;
  std::optional<Kernel> kernel = {};  ///< On a TZ9120, where it precedes each command's data.

  ZrgReply send(ZrgCommand command, Bytes data = {}, Millis delay = 0ms) const;

  /// Models differ in the byte order of the modulus length. A record that is refused as a bad
  /// parameter is therefore turned to the other order, in place, and sent again; not to a TZ9120.
  int store(MutableBytes record) const;
};

KeyCommands keyCommandsOf(int readerType, Kernel kernel);

constexpr ZrgCommand kRemoveAllContactlessKeys{0xD0, 0x05};
constexpr ZrgCommand kTz9120RemoveAllKeys{0xD0, 0x25};

/// The whole of emv_retrieveCAPKRIDIndexes and ctls_retrieveCAPKRIDIndexes.
int retrieveKeyIndexes(Kernel kernel, const uint8_t* rid, int ridLen, OutBuffer out);

}  // namespace nvk

// The four ways in which readers have their contact kernel configured.
#pragma once

#include "link/gate.h"
#include "norvik/tlv.h"
#include "transactions/kernel_commands.h"

namespace nvk::kernel {

constexpr size_t kLongestCommand = 1024;
constexpr size_t kCountSize = 2;
constexpr size_t kCheckValueSize = 20;
constexpr size_t kLongestCrlReply = 2112;

enum class CheckValue { kKernel, kConfiguration };

/// The commands and replies of one group of readers. The arguments have been checked.
class Dialect {
 public:
  virtual int readVersion(OutBuffer out) const = 0;
  virtual int readCheckValue(CheckValue which, OutBuffer out) const = 0;

  virtual int readApplication(Bytes aid, OutBuffer out) const = 0;
  virtual int writeApplication(Bytes aid, Bytes tlv) const = 0;
  virtual int removeApplication(Bytes aid) const = 0;
  virtual int removeAllApplications() const = 0;
  virtual int listApplications(OutBuffer out) const = 0;

  virtual int readTerminalData(OutBuffer out) const = 0;
  virtual int writeTerminalData(Bytes tlv) const = 0;
  virtual int removeTerminalData() const = 0;

  virtual int readKey(Bytes id, OutBuffer out) const = 0;
  virtual int writeKey(MutableBytes record) const = 0;
  virtual int removeKey(Bytes id) const = 0;
  virtual int removeAllKeys() const = 0;
  virtual int listKeys(OutBuffer out) const = 0;

  virtual int readCrl(OutBuffer out) const = 0;
  virtual int addToCrl(Bytes entries) const = 0;
  virtual int removeFromCrl(Bytes entries) const = 0;
  virtual int clearCrl() const = 0;

 protected:
  ~Dialect() = default;
};

const Dialect& uxaDialect();
const Dialect& halvardDialect();
const Dialect& zrgDialect();
const Dialect& tz9120Dialect();

inline const Dialect& dialectOf(int readerType) {
  if (kHalvard.has(readerType)) return halvardDialect();
  if (kTz9120.has(readerType)) return tz9120Dialect();
  return kUxaReaders.has(readerType) ? uxaDialect() : zrgDialect();
}

inline int itemCount(Bytes tlv) { return TLV_getCount(tlv.data(), lengthOf(tlv)); }

/// The bytes behind their 16-bit length.
inline Payload withLength(Bytes data) { return Payload{}.le16(data.size()).bytes(data); }

/// The TLV list behind the number of its items.
inline Payload withCount(Bytes tlv) { return Payload{}.le16(itemCount(tlv)).bytes(tlv); }

}  // namespace nvk::kernel

// What the UXA and Halvard dialects share: the same functions, and mostly the same payloads.
#pragma once

#include "emv/kernel/dialect.h"

namespace nvk::kernel {

/// A command's third and fourth byte are one of each.
enum Subject : uint8_t {
  kApplication = 0x01,
  kTerminalData = 0x02,
  kAidList = 0x03,
  kKey = 0x04,
  kVersion = 0x08,
  kCheckValue = 0x09,
  kCrl = 0x85,
  kDeviceSerialNumber = 0x86,
  kTerminalId = 0x87,
};
enum Action : uint8_t {
  kRead = 0x01,
  kReadSecond = 0x02,  ///< Of a version or check value.
  kRemove = 0x02,
  kWrite = 0x03,
  kRemoveAll = 0x04,
  kList = 0x05,
};

Payload uxaCommand(Subject subject, Action action, Bytes payload = {});
Payload halvardCommand(Subject subject, Action action, Bytes payload = {});

/// A Halvard answer: a head, the number of entries, their length, and the entries.
struct HalvardAnswer {
  static constexpr size_t kHeadSize = 4;
  static constexpr size_t kEntriesOffset = kHeadSize + 4;

  explicit HalvardAnswer(Bytes data);

  uint16_t count;
  uint16_t length;
  Bytes entries;  ///< As far as they came; none when the count is 0.
};

class UxaFamily : public Dialect {
 public:
  int removeAllApplications() const override { return carryOut(kApplication, kRemoveAll); }
  int removeTerminalData() const override { return carryOut(kTerminalData, kRemove); }
  int removeKey(Bytes id) const override { return write(kKey, kRemove, id); }
  int removeAllKeys() const override { return carryOut(kKey, kRemoveAll); }
  int removeFromCrl(Bytes entries) const override;
  int clearCrl() const override { return carryOut(kCrl, kRemoveAll); }

 protected:
  ~UxaFamily() = default;

  virtual Payload command(Subject subject, Action action, Bytes payload = {}) const = 0;

  /// A command without payload. Its result alone, or its reply.
  int carryOut(Subject subject, Action action) const;
  UxaReply ask(Subject subject, Action action = kRead, size_t capacity = kShortReply) const;

  /// A command that goes out as the application's own byte commands do.
  int write(Subject subject, Action action, Bytes payload) const;
  UxaReply query(Subject subject, Action action, Bytes payload = {}) const;

  UxaReply queryCheckValue(CheckValue which) const;

  /// The version text that begins at `offset` of the reply.
  static int storeVersion(const UxaReply& reply, size_t offset, OutBuffer out);

  /// Whether a reply is longer than the caller's room, less its ACK and an item count.
  static bool exceeds(const UxaReply& reply, OutBuffer out);
  static bool terminalDataExceed(const UxaReply& reply, OutBuffer out);

  static int store(Bytes data, OutBuffer out);

  /// Stores the data when `code` is 0. After any failure the length is 0.
  static int storeOrEmpty(int code, Bytes data, OutBuffer out);
};

}  // namespace nvk::kernel

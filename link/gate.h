#pragma once

#include "link/codes.h"
#include "link/flags.h"
#include "link/reader_set.h"
#include "link/scopes.h"
#include "support/out_buffer.h"

namespace nvk {

/// Says on the console that the reader lacks the operation, and returns the code for that.
int cannotProcess(int readerType = device_getCurrentDeviceType());

/// The opening checks of an operation, in the order in which it chains them. The first that fails
/// decides, with the code of the current reader's side:
///
///     const Gate gate = Gate{}.connected().arguments(out.valid()).noCardRead().serves(kVaq2);
///     if (gate.refused()) return gate.code();
///
/// Every condition is evaluated, so none may rely on an earlier one having held.
class [[nodiscard]] Gate {
 public:
  Gate require(bool condition, CodePair refusal) const {
    Gate next = *this;
    if (!refused() && !condition) next.refuse(refusal.on(readerType_));
    return next;
  }

  Gate connected(CodePair refusal = kNotConnected) const {
    return require(readerType_ != NVK_DEVICE_NONE, refusal);
  }
  Gate arguments(bool good, CodePair refusal = kBadArgument) const {
    return require(good, refusal);
  }

  Gate noCardRead(CodePair refusal = kSwipeBusy) const { return require(!isMSRBusy, refusal); }
  /// Refuses while a card read holds the reader, which it does until its last callback has
  /// returned, but not on the thread of that callback; and while a chip start awaits its answer.
  Gate noCardWait(CodePair refusal) const {
    return require(!closesToThisThread(cardReadHoldsReader), refusal);
  }
  /// Refuses with 10 on these readers on the thread of a callback that runs during a read, whose
  /// link no command may use. A cancel names every reader to which it sends a command, and is so
  /// refused before it raises its flags: they would end that read, and the reader would not know.
  Gate outsideRead(ReaderSet readers = kAllReaders) const {
    return require(!is(readers) || !mutex_m.heldByThisThread(), kFailed);
  }
  Gate noPinEntry(CodePair refusal = kPinBusy) const { return require(!isPINBusy, refusal); }
  Gate noEmv(CodePair refusal = kEmvBusy) const { return require(!s_stopThread, refusal); }
  Gate noCamera() const { return require(!isCMRBusy, kCameraBusy); }
  Gate noAutoPoll(CodePair refusal = kNotAllowed) const { return require(!AutoPollOn, refusal); }
  Gate noPassThrough(CodePair refusal = kNotAllowed) const {
    return require(!PassThroughModeOn, refusal);
  }

  /// Refuses any other reader with cannotProcess().
  Gate serves(ReaderSet readers) const {
    return refused() || is(readers) ? *this : require(false, cannotProcess(readerType_));
  }

  /// Refuses any other reader silently.
  Gate serves(ReaderSet readers, CodePair refusal) const { return require(is(readers), refusal); }

  /// Ends the operation on these readers silently; with kOk, for those that have nothing to do.
  Gate excludes(ReaderSet readers, CodePair refusal) const {
    return require(!is(readers), refusal);
  }

  /// Names the caller's result buffer. An operation that ends with kOk because the reader has
  /// nothing to do then gives no bytes, instead of leaving the capacity in the length.
  Gate answersInto(OutBuffer out) const {
    Gate next = *this;
    next.out_ = out;
    next.emptyWhenNothingToDo();
    return next;
  }

  bool refused() const { return refused_; }
  int code() const { return code_; }

  /// The reader that the checks were made for.
  int readerType() const { return readerType_; }
  bool is(ReaderSet readers) const { return readers.has(readerType_); }

 private:
  void refuse(int code) {
    refused_ = true;
    code_ = code;
    emptyWhenNothingToDo();
  }

  void emptyWhenNothingToDo() const {
    if (refused_ && code_ == kOk) out_.setLength(0);
  }

  int readerType_ = device_getCurrentDeviceType();
  int code_ = kOk;
  bool refused_ = false;
  OutBuffer out_{static_cast<uint8_t*>(nullptr), nullptr};  ///< None until named.
};

/// How the operations open that give the UXA side's codes on every reader.
inline Gate uxaCodesGate(bool goodArguments = true) {
  return Gate{}
      .connected(kNotConnected.uxa)
      .arguments(goodArguments, kBadArgument.uxa)
      .noCardRead(kSwipeBusy.uxa);
}

}  // namespace nvk

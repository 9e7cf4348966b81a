// The one gateway transaction that waits for a card.
//
// The reader's thread, a cancel and a failed start race to end it. Exactly one of them does, and
// only that one may go on to use the application's record or its callback.
#pragma once

#include <functional>
#include <memory>

#include "gateway/delivery.h"
#include "gateway/flow/reader_start.h"
#include "link/flags.h"

namespace nvk::gateway {

class CardTransaction {
 public:
  /// Takes over the reader's events and starts it. `wpData` owns the transaction's record when that
  /// is not the application's. Returns 0, or why the reader did not start.
  static int begin(Transaction transaction, std::unique_ptr<WorldPayData> wpData);

  /// Null when none waits.
  static std::shared_ptr<CardTransaction> current();

  /// Whether one has its card, and the application has yet to hear what became of that.
  static bool isAnyConcluding();

  /// Ends the one that waits, if any, and cancels the reader. Refuses while one is concluding.
  static int cancel();

  /// Tells the application, and then the reader unless that already waits for the next card.
  static void deliver(WorldPayCallback callback, const Outcome& outcome);

  CardTransaction(Transaction transaction, std::unique_ptr<WorldPayData> wpData);

  /// Ends the wait without a word to the WorldPayCallback. False when it had ended before.
  bool abandon();

  /// Ends the wait and delivers what `finish` comes to. False when it had ended before.
  bool conclude(const std::function<std::optional<Outcome>(Transaction&)>& finish);

  /// Has the reader wait again after `pause`; a start that fails concludes with its code. False,
  /// with nothing started, when the transaction or its read has been cancelled.
  bool restart(ReadKind kind, Millis pause);

  /// Whether the application has cancelled the chip transaction itself, of which most readers say
  /// nothing. What they report after that belongs to a transaction of the application's own.
  bool wasCalledOff() const { return isCancelCmd.lastRaising() != cancelBefore_; }

  const bool isSwipeOnly;
  const bool isVAQ;

  std::atomic<bool> goOnline{false};  ///< The chip has asked to go online.
  std::atomic<int> failedReads{0};    ///< In a row.

 private:
  int read(const ReaderStart& start);

  Transaction transaction_;
  std::unique_ptr<WorldPayData> wpData_;

  // Copied, since the record is the application's again from the moment of a cancel.
  const double amount_;
  const int timeout_;

  const Flag::Raising cancelBefore_ = isCancelCmd.lastRaising();
  std::atomic<bool> isCancelled_{false};
};

}  // namespace nvk::gateway

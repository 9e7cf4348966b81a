// The end of every request: it is built, handed over, stored or posted, and the application told.
#pragma once

#include "gateway/transaction.h"

namespace nvk::gateway {

/// What the application's callback is to get.
struct Outcome {
  int code;
  std::optional<std::string> text = {};
  std::optional<bool> isApproved = {};  ///< For a reader that waits to hear it.
};

/// Finishes a request whose record is complete. Nothing when it has been stored.
std::optional<Outcome> processWP(Transaction& transaction);

/// An answer as that request mode has it delivered.
std::string answerText(int requestMode, const std::string& request, const std::string& answer);

void tellApplication(WorldPayCallback callback, const Outcome& outcome);

/// Has the reader show the gateway's verdict, if it waits for one.
void tellReader(const Outcome& outcome);

// The card of a quick-chip capture is kept for any number of sales, until the next card is read.

/// Puts it into the transaction; false when none is kept.
[[nodiscard]] bool useCapturedCard(Transaction& transaction);
void dropCapturedCard();

}  // namespace nvk::gateway

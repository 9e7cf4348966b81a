// Which of the reader's transactions gets a gateway request its card.
#pragma once

#include <optional>
#include <vector>

#include "norvik/gateway.h"
#include "support/bytes.h"

namespace nvk::gateway {

enum class ReadKind { kSwipe, kContactless, kChip, kUnified };

struct ReaderStart {
  ReadKind kind;
  std::vector<uint8_t> tags = {};
};

/// May ask the reader. Nothing when `ReaderTags` is not hexadecimal.
std::optional<ReaderStart> chooseStart(const WorldPayData& record);

/// 0 when the read runs or has delivered its card already; else why it did not start.
int startReader(const ReaderStart& start, double amount, int timeout);

int cancelReader(ReadKind kind);

/// Whether the application has called the running read off by the reader's own cancel.
bool wasCancelled(ReadKind kind);

}  // namespace nvk::gateway

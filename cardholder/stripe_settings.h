// The replies in which a stripe reader gives its settings and its white list, as pure functions.
#pragma once

#include "link/replies.h"

namespace nvk {

/// How a reader speaks about its stripe settings.
enum class StripeDialect { kHid, kKeyboard, kGravik };

/// A part of a reply, or why there is none.
struct StripeValue {
  int code = kOk;
  Bytes bytes = {};
};

/// The one byte of the setting `id`.
StripeValue settingByte(const UxaReply& reply, StripeDialect dialect, uint8_t id);

/// Its value of any length.
StripeValue settingValue(const UxaReply& reply, StripeDialect dialect, uint8_t id);

/// The white list; 22 when it is announced as longer than `capacity`.
StripeValue whiteList(const UxaReply& reply, StripeDialect dialect, size_t capacity);

}  // namespace nvk

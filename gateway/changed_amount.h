#pragma once

#include "gateway/delivery.h"

namespace nvk::gateway {

/// Settles with WorldPay what a completion's amount differs by from the one that was authorized.
/// Nothing when the completion itself is still to be sent; else the outcome of the sale that has
/// taken its place.
std::optional<Outcome> settleChangedAmount(Transaction& transaction);

}  // namespace nvk::gateway

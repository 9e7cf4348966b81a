// WorldNet's requests: what each type is sent to, and its JSON body.
#pragma once

#include "gateway/transaction.h"

namespace nvk::gateway {

constexpr std::string_view kPost = "POST";
constexpr std::string_view kPatch = "PATCH";

/// Sets what every WorldNet request has, in the record. Returns 0, 2 for a type that WorldNet
/// lacks, or 5 for a value that its request cannot carry.
int prepareForWorldNet(WorldPayData& record);

// These take a record that has been prepared.

/// Behind the base address.
std::string worldNetPath(const WorldPayData& record);

/// Whether worldNetPath() could have given it.
bool isWorldNetPath(std::string_view path);
std::string_view worldNetMethod(const WorldPayData& record);
std::string worldNetJSON(const Transaction& transaction);

/// Whether the text is a body of worldNetJSON.
bool isWorldNetRequest(std::string_view text);

}  // namespace nvk::gateway

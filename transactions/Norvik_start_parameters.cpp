// The parameters of the EMV transactions that the library starts by itself.

#include "norvik/emv.h"
#include "support/bytes.h"
#include "support/guarded.h"
#include "support/shared.h"
#include "transactions/transaction_state.h"

double emv_amount = 1.0;
double emv_amtOther = 0.0;
int emv_type = 1;
int emv_timeout = 120;
uint8_t* emv_tags = nullptr;
int emv_tagsLen = 0;

using namespace nvk;

namespace {

/// What emv_tags points to. Its lock covers all six parameters.
Shared<std::vector<uint8_t>> ownedTags;

std::vector<uint8_t> copyOf(Bytes tags) { return {tags.begin(), tags.end()}; }

}  // namespace

StoredStart nvk::storedStart() {
  return ownedTags.with([](const std::vector<uint8_t>&) {
    return StoredStart{
        emv_amount, emv_amtOther, emv_type, emv_timeout, copyOf(bytes(emv_tags, emv_tagsLen)),
        emv_tagsLen};
  });
}

void emv_setTransactionParameters(double amount, double amtOther, int type, int timeout,
                                  const uint8_t* tags, int tagsLen) {
  ownedTags.with([&](std::vector<uint8_t>& owned) {
    // Without memory the length stands with no tags: the next start fails, and no earlier sale's
    // parameters are used.
    owned = guarded(std::vector<uint8_t>{}, [&] { return copyOf(bytes(tags, tagsLen)); });
    emv_amount = amount;
    emv_amtOther = amtOther;
    emv_type = type;
    emv_timeout = timeout;
    emv_tags = owned.empty() ? nullptr : owned.data();
    emv_tagsLen = tagsLen;
  });
}

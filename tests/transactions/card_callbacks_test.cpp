#include "tests/harness/reader_test.h"

namespace nvk::test {
namespace {

Texts calls;

template <char name>
void byValue(int event, CardData record) {
  calls.push_back(name + std::to_string(event + record.readerStatus));
}

template <char name>
void byPointer(int event, CardData* record) {
  calls.push_back(name + std::to_string(event + record->readerStatus));
}

CardData& card() {
  static CardData record;
  record.readerStatus = 40;
  return record;
}

Texts delivered() {
  deliverCardData(CARD_EVENT_DATA, card());
  return std::exchange(calls, {});
}

TEST(CardCallbacks, BothFamiliesShareTheSlotsAndByValueComesFirst) {
  EXPECT_EQ(delivered(), Texts{});
  msr_registerCallBkp(byPointer<'p'>);
  ctls_registerCallBk(byValue<'v'>);
  EXPECT_EQ(delivered(), (Texts{"v42", "p42"}));

  ctls_registerCallBkp(byPointer<'q'>);
  msr_registerCallBk(nullptr);
  EXPECT_EQ(delivered(), Texts{"q42"});
}

TEST(CardCallbacks, ARegistrationDuringASwitchWaitsBehindTheSubstitute) {
  msr_registerCallBk(byValue<'v'>);
  msr_registerCallBkp(byPointer<'p'>);
  msr_sendCallBkp(1, &card());  // No switch is in force, so nobody hears of it.

  ctls_switchCallBkp(byPointer<'s'>);
  msr_registerCallBkp(byPointer<'q'>);
  ctls_sendCallBkp(3, &card());
  EXPECT_EQ(delivered(), (Texts{"q43", "v42", "s42"}));

  ctls_switchCallBk(byValue<'t'>);
  ctls_restoreCallBkp();
  msr_sendCallBk(4, card());
  ctls_sendCallBk(5, card());
  EXPECT_EQ(delivered(), (Texts{"v44", "v45", "t42", "q42"}));

  ctls_restoreCallBk();
  msr_restoreCallBkp();  // One too many empties the slot.
  EXPECT_EQ(delivered(), Texts{"v42"});
}

TEST(StartParameters, TheTagsAreACopyThatMayBePassedInAgain) {
  In tags{"5F2A 02 0978"};
  emv_setTransactionParameters(2.5, 0.5, 9, 30, tags.data(), tags.length());
  tags[0] = 0;
  emv_setTransactionParameters(3.5, 0.25, 0, 20, emv_tags, emv_tagsLen);
  EXPECT_EQ(sim::hex(emv_tags, emv_tagsLen), "5F2A020978");
  EXPECT_EQ(std::tie(emv_amount, emv_amtOther, emv_type, emv_timeout),
            std::tuple(3.5, 0.25, 0, 20));

  emv_setTransactionParameters(1, 0, 0, 20, nullptr, 0);
  EXPECT_EQ(emv_tags, nullptr);
}

}  // namespace
}  // namespace nvk::test

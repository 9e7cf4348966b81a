// What follows the start of a transaction: authenticate, complete, cancel, and reading its result.

#include "emv/flow.h"
#include "emv/listener.h"
#include "link/exchange.h"
#include "link/gate.h"
#include "link/poslog.h"
#include "link/read_ending.h"
#include "link/reader_stops.h"
#include "link/scopes.h"
#include "norvik/emv.h"
#include "norvik/parsers.h"
#include "support/hex.h"
#include "transactions/card_read/card_wait.h"
#include "transactions/transaction_state.h"

using namespace nvk;
using namespace nvk::emv;

namespace {

/// One step's command in the UXA and Halvard dialects, and in the ZRG ones.
struct Step {
  std::array<uint8_t, 4> uxa;
  ZrgCommand zrg;
};

constexpr Step kAuthenticate{"72 46 05 02"_hex, {0x60, 0x11}};
constexpr Step kComplete{"72 46 05 03"_hex, {0x60, 0x12}};
constexpr Step kRetrieveResult{"72 46 07 01"_hex, {0x60, 0x13}};

constexpr ZrgCommand kTz9120Complete{0x02, 0x06};
constexpr ZrgCommand kTz9120ContinueAfterSignature{0x02, 0x07};

constexpr auto kResponseCodeTag = "8A"_hex;
constexpr auto kIssuerDataTag = "91"_hex;
constexpr int kResponseCodeSize = 2;
constexpr int kShortestIssuerData = 8;
constexpr int kLongestIssuerData = 16;
constexpr int kLongestArgument = 4096;

constexpr size_t kHalvardResultOffset = 8;

/// Long enough for a listening thread, or the poller, to leave its read.
constexpr Millis kSettleTime = 150ms;

std::atomic<int> _autoAuthenticate;
std::atomic<int> _autoComplete;

bool isArgument(const uint8_t* data, int length) {
  return isRange(data, length) && length <= kLongestArgument;
}

/// Whether the step still belongs to the transaction that it was called for.
Gate stillWanted(const StepScopes& scopes) {
  return Gate{}
      .require(!scopes.link.isLost(), kNotConnected)
      .require(!scopes.cancel.sawCancel(), kEmvBusy);
}

int sendZrgStep(ZrgCommand command, Bytes data) {
  if (data.size() > kLongestStepCommand) return kBufferTooSmall.zrg;
  const ZrgReply reply =
      exchangeZrg(command, data, {.capacity = kShortReply, .endsAtCancel = true});
  if (const int failure = reply.codeRequiring(1)) return failure;
  return reply.status() == kMoreFrames ? kOk : reply.status();
}

int sendStep(const Step& step, Bytes data) {
  if (currentReaderIs(kZrgDialects)) return sendZrgStep(step.zrg, data);

  const bool isHalvard = currentReaderIs(kHalvard);
  Payload command{step.uxa};
  if (isHalvard) command.le16(data.size());
  if (command.bytes(data).size() > kLongestStepCommand) return kBufferTooSmall.uxa;
  return isHalvard ? writeUxa(command)
                   : offerUxaStep(command, {.capacity = kShortReply, .endsAtCancel = true});
}

/// The reader answers a step at once, but a cancel still need not wait behind one that it leaves
/// unanswered.
int takeStep(const Step& step, Bytes data, StepScopes scopes) {
  if (const int failure = scopes.unlessCancelled(sendStep(step, data))) return failure;
  return startListener(std::move(scopes));
}

int completeOnTz9120(Bytes data, StepScopes scopes) {
  if (data.size() > kLongestStepCommand) return kBufferTooSmall.zrg;

  // Up until the new thread has taken over, so that one which still listens cannot get the result.
  const FlagScope completing{startComplete};
  const int failure =
      isSignaturePIN
          ? exchangeZrg(kTz9120ContinueAfterSignature, "00"_hex,
                        {.flags = kDeliverNotices, .capacity = kShortReply, .endsAtCancel = true})
                .codeRequiring(1)
          : exchangeZrg(kTz9120Complete, data, {.sendOnly = true}).code;
  return failure != kOk ? scopes.unlessCancelled(kFailed) : startListener(std::move(scopes));
}

int sendCancel(const Gate& gate, bool linkHeld) {
  if (gate.is(kUxaDialect)) clearBufferWithinItsFirstWait();
  // The link was closed or the reader removed during the pause or the drain: the close or the
  // arrival tells the reader in this cancel's place.
  if (isLinkReplaced()) {
    NVK_LOG("The chip cancel was not sent: its link was lost during its pause\n");
    return kFailed;
  }
  if (gate.is(kUxaDialect))
    return DoCMD_data_noback(kUxaChipCancel.data(), lengthOf(kUxaChipCancel));
  if (gate.is(kHalvard))
    return DoCMD_data_noback(kHalvardChipCancel.data(), lengthOf(kHalvardChipCancel));

  Payload data;
  if (gate.is(kVaq2 | kTz9120) && cancelMode) data.u8(1);
  return sendZrg(kZrgReaderStop, data, {.capacity = kShortReply, .linkHeld = linkHeld}).code;
}

int retrieveZrgResult(Bytes tags, EMVTransactionData& result) {
  ZrgReply reply = sendZrg(kRetrieveResult.zrg, tags, {.capacity = kShortReply});
  if (const int failure = reply.codeRequiring(kZrgHeaderSize)) return failure;

  // A flags byte comes before the items.
  const Bytes items = slice(reply.data(), 1);
  TLV_ParseTags(&reply.bytes.room()[kZrgHeaderSize + 1], lengthOf(items), &result);
  if (result.rawBytesLen == 0) {
    result.rawBytesLen = copyCut(result.rawBytes, currentReaderIs(kVaq2) ? items : reply.data());
  }
  return kOk;
}

int retrieveUxaResult(const Gate& gate, Bytes tags, EMVTransactionData& result) {
  Payload command{kRetrieveResult.uxa};
  if (gate.is(kHalvard)) command.le16(sizeof(uint16_t) + tags.size());
  command.le16(tags.size()).bytes(tags);
  if (command.size() > kLongestStepCommand) return kBufferTooSmall.on(gate.readerType());

  const PollerHandOff handOff;
  if (gate.is(kTapOnlyReaders) && AutoPollOn) sleepFor(kSettleTime);
  std::array<uint8_t, kShortReply> answer;
  int length = lengthOf(answer);
  const int code =
      DoCMD_data_back_OKdata(command.data(), lengthOf(command), answer.data(), &length);
  if (code != kOk) return code;

  const int offset = gate.is(kUxaDialect) ? 0 : std::min<int>(kHalvardResultOffset, length);
  TLV_ParseTags(&answer[offset], length - offset, &result);
  return kOk;
}

}  // namespace

void emv_setAutoAuthenticateTransaction(int automatic) { _autoAuthenticate = automatic; }
void emv_setAutoCompleteTransaction(int automatic) { _autoComplete = automatic; }
int emv_getAutoAuthenticateTransaction(void) { return _autoAuthenticate; }
int emv_getAutoCompleteTransaction(void) { return _autoComplete; }

int emv_authenticateTransaction(const uint8_t* tags, int tagsLen) {
  StepScopes scopes;
  sleepFor(kSettleTime);
  const Gate opening = Gate{}.connected().noEmv().arguments(isArgument(tags, tagsLen));
  if (opening.refused()) return opening.code();

  emv_clearBuffer_Timeout();
  const Gate gate = stillWanted(scopes)
                        .excludes(kSwipeOnlyReaders, kOk)
                        .excludes(kTapOnlyReaders, SDK_RESULT_NOT_SUPPORTED)
                        .excludes(kTz9120, kNotAllowed)
                        .serves(kChipReaders - NVK_DEVICE_HALVARD_PRO_RS232);
  if (gate.refused()) return gate.code();

  Payload data;
  data.u8(s_forceOnline != 0);
  if (gate.is(kHalvard)) {
    data.le16(s_emv_timeout).le16(tagsLen);
  } else {
    data.be16(s_emv_timeout);
  }
  return takeStep(kAuthenticate, data.bytes(bytes(tags, tagsLen)), std::move(scopes));
}

int emv_authenticateTransactionWithTimeout(int timeout, const uint8_t* tags, int tagsLen) {
  if (!inRange(timeout, 1, kLongestStepTimeout)) return kBadArgument.onCurrentReader();
  s_emv_timeout = timeout;
  return emv_authenticateTransaction(tags, tagsLen);
}

int emv_completeTransaction(int commError, const uint8_t* authCode, int authCodeLen,
                            const uint8_t* iad, int iadLen, const uint8_t* scripts, int scriptsLen,
                            const uint8_t* tags, int tagsLen) {
  const bool hostAnswered = commError == 0;
  const bool isAnswer =
      isRange(authCode, authCodeLen, kResponseCodeSize, kResponseCodeSize) &&
      (iadLen == 0 || isRange(iad, iadLen, kShortestIssuerData, kLongestIssuerData)) &&
      isArgument(scripts, scriptsLen) && isArgument(tags, tagsLen);

  StepScopes scopes;
  sleepFor(kSettleTime);
  const bool joinsListener = currentReaderIs(kTz9120) && _autoComplete != 1;
  const Gate opening = Gate{}
                           .connected()
                           .require(joinsListener || !s_stopThread, kEmvBusy)
                           .arguments(hostAnswered ? isAnswer : isRange(tags, tagsLen));
  if (opening.refused()) return opening.code();

  emv_clearBuffer_Timeout();
  const Gate gate = stillWanted(scopes)
                        .excludes(kSwipeOnlyReaders, kOk)
                        .excludes(kTapOnlyReaders, kNoSuchCommand)
                        .serves(kChipReaders);
  if (gate.refused()) return gate.code();

  Payload data;
  data.u8(gate.is(kTz9120) ? commError : static_cast<int>(hostAnswered));
  if (hostAnswered) {
    data.tlv(kResponseCodeTag, bytes(authCode, authCodeLen));
    if (iadLen > 0) data.tlv(kIssuerDataTag, bytes(iad, iadLen));
    data.bytes(bytes(scripts, scriptsLen));
  }
  data.bytes(bytes(tags, tagsLen));
  return gate.is(kTz9120) ? completeOnTz9120(data, std::move(scopes))
                          : takeStep(kComplete, data, std::move(scopes));
}

void nvk::emv::stopUxaKernelWork() {
  const ReadEnding ending;
  const UxaReply reply =
      exchangeUxa(currentReaderIs(kHalvard) ? Bytes{kHalvardChipCancel} : Bytes{kUxaChipCancel},
                  {.timeout = kOwnStopWait, .capacity = kShortReply});
  if (!reply.isAck()) NVK_LOG("The reader did not answer the stop of a transaction\n");
}

int emv_cancelTransaction(void) {
  const Gate gate = Gate{}
                        .connected()
                        .require(!isCancelCmd, kEmvBusy)
                        .excludes(kChiplessReaders, kNoSuchCommand)
                        .serves(kChipReaders)
                        .outsideRead();
  if (gate.refused()) return gate.code();

  FlagScope cancelling{isCancelCmd};
  FlagScope sending{s_cmd_flag};
  if (!gate.is(kHalvard)) s_stopThread.lower();
  // A card read, which a unified start may have become, holds the link of a ZRG reader until its
  // own cancel ends it; the reader has one cancel for both.
  if (gate.is(kZrgReaders) && isMSRBusy) return cancelCardWait(kFailed, {&sending, &cancelling});
  // A UXA kernel reader's input is drained as well, before and after its cancel; the ending's
  // window holds what comes after the drain.
  const bool drains = gate.is(kUxaDialect | kHalvard);
  ReadEnding ending;
  const PollerHandOff handOff{gate.is(kHalvard) && !s_stopThread ? 0ms : kSettleTime};
  // A silent reader is not to be given the time that the start allowed the cardholder.
  const ReadTimeoutScope commandTimeout{Millis{defaultTimeout.load()}};
  // A ZRG reader's link is held from the cancel's command on, so that a start which waits for it
  // comes after the flags are down, and does not take the cancel for its own.
  std::optional<LinkLock> held;
  if (!gate.is(kUxaDialect | kHalvard)) held.emplace();
  const int result = sendCancel(gate, held && held->isOwn());

  // The cancellation event may bring the next start, whose frames the drain must not take.
  const LinkLock lock;
  s_stopThread.lower();
  ending.end();
  sending.end();
  cancelling.end();
  if (drains) clearBufferWithinItsFirstWait();
  return result;
}

int emv_retrieveTransactionResult(const uint8_t* tags, int tagsLen, EMVTransactionData* result) {
  const Gate gate = Gate{}
                        .connected()
                        .arguments(isRange(tags, tagsLen, 0, kLongestArgument) && result != nullptr)
                        .noCardRead()
                        .noCamera()
                        .excludes(kSwipeOnlyReaders, kFailed)
                        .serves(kChipReaders | kTapOnlyReaders);
  if (gate.refused()) return gate.code();

  return gate.is(kZrgDialects | kTz9120) ? retrieveZrgResult(bytes(tags, tagsLen), *result)
                                         : retrieveUxaResult(gate, bytes(tags, tagsLen), *result);
}

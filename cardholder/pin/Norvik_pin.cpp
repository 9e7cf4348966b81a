// The PIN callback, the cancels and the exported record parsers.

#include "cardholder/pin/pin_cancel.h"
#include "cardholder/pin/pin_records.h"
#include "link/callbacks.h"
#include "link/gate.h"
#include "link/poslog.h"

using namespace nvk;

void pin_registerCallBk(PINCallback callback) { s_pPIN_f.set(callback); }

int pin_getVersion(char* /*version*/) { return kNotOffered.onCurrentReader(); }

int pin_cancelPINEntry(void) {
  const PadTurn turn;
  const Gate gate = Gate{}.connected(kNotConnected.uxa).require(turn.granted(), kFailed);
  return gate.refused() ? gate.code() : cancelEntry(entryOnPad());
}

int felica_cancelCodeEntry(void) {
  const PadTurn turn;
  const Gate gate = Gate{}
                        .connected(kNotConnected.uxa)
                        .serves(kVaq2, kNotAllowed.zrg)
                        .require(!RK9PassThroughModeOn, kNotAllowed.zrg)
                        .require(turn.granted(), kFailed);
  return gate.refused() ? gate.code() : cancelCodeEntry();
}

void parsePINBlockData(const unsigned char* reply, int replyLength, PINData* record) {
  NVK_LOG("parsePINBlockData\n");
  if (record == nullptr) return;
  static_cast<void>(readHalvardPin(slice(bytes(reply, replyLength), kUxaHeaderSize), *record));
}

void parsePINData(const unsigned char* reply, int replyLength, PINData* record) {
  NVK_LOG("parsePINData\n");
  if (record == nullptr) return;
  static_cast<void>(readKeyedPan(slice(bytes(reply, replyLength), kZrgHeaderSize), *record));
}

// A second set of names for transactions and kernel configuration.

#include "norvik/ctls.h"
#include "norvik/ctls_config.h"
#include "norvik/emv_config.h"
#include "norvik/l2.h"
#include "norvik/msr.h"
#include "norvik/results.h"
#include "norvik/transaction.h"

// ---- Transactions

int L2_startTransaction(double amount, double amtOther, int type, int timeout, const uint8_t* tags,
                        int tagsLen, uint8_t interfaces) {
  enum { kSwipe = 1, kChip, kChipOrSwipe, kTap, kTapOrSwipe, kAnyCard };
  constexpr int kExponent = 2;
  constexpr int kForceOnline = 1;
  switch (interfaces) {
    case kSwipe: return msr_startMSRSwipe(timeout);
    case kChip:
    case kChipOrSwipe:
      return emv_startTransaction(amount, amtOther, kExponent, type, timeout, tags, tagsLen,
                                  kForceOnline);
    case kTap:
    case kTapOrSwipe: return ctls_startTransaction(amount, amtOther, type, timeout, tags, tagsLen);
    case kAnyCard: return device_startTransaction(amount, amtOther, type, timeout, tags, tagsLen);
    default: return SDK_RESULT_BAD_ARGUMENT;
  }
}

int L2_continueTransaction(const uint8_t* tags, int tagsLen) {
  return emv_authenticateTransaction(tags, tagsLen);
}

int L2_completeTransaction(int commError, const uint8_t* authCode, int authCodeLen,
                           const uint8_t* iad, int iadLen, const uint8_t* scripts, int scriptsLen,
                           const uint8_t* tags, int tagsLen) {
  return emv_completeTransaction(commError, authCode, authCodeLen, iad, iadLen, scripts, scriptsLen,
                                 tags, tagsLen);
}

int L2_displayOnlineAuthResult(int result, const uint8_t* tlv, int tlvLen) {
  return ctls_displayOnlineAuthResult(result, tlv, tlvLen);
}

int L2_cancelTransaction(void) { return device_cancelTransaction(); }

int L2_retrieveTransactionResult(const uint8_t* tags, int tagsLen, EMVTransactionData* result) {
  return emv_retrieveTransactionResult(tags, tagsLen, result);
}

void L2_allowFallback(int allow) { emv_allowFallback(allow); }

// ---- Callbacks

void L2_registerEMVCallBk(EMVCallback callback) { emv_registerCallBk(callback); }

void L2_registerMSRCallBk(MSRCallback callback) { msr_registerCallBk(callback); }

void L2_registerMSRCallBkp(MSRCallbackP callback) { msr_registerCallBkp(callback); }

int L2_callbackResponseMenu(int type, int selection) {
  return emv_callbackResponseLCD(type, static_cast<uint8_t>(selection));
}

// ---- The contactless kernel

int L2_ctls_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen) {
  return ctls_retrieveApplicationData(aid, aidLen, tlv, tlvLen);
}

int L2_ctls_setApplicationData(const uint8_t* tlv, int tlvLen) {
  return ctls_setApplicationData(tlv, tlvLen);
}

int L2_ctls_removeApplicationData(const uint8_t* aid, int aidLen) {
  return ctls_removeApplicationData(aid, aidLen);
}

int L2_ctls_removeAllApplicationData(void) { return ctls_removeAllApplicationData(); }

int L2_ctls_retrieveAIDList(uint8_t* list, int* listLen) {
  return ctls_retrieveAIDList(list, listLen);
}

int L2_ctls_retrieveTerminalData(uint8_t* tlv, int* tlvLen) {
  return ctls_retrieveTerminalData(tlv, tlvLen);
}

int L2_ctls_setTerminalData(const uint8_t* tlv, int tlvLen) {
  return ctls_setTerminalData(tlv, tlvLen);
}

int L2_ctls_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen) {
  return ctls_retrieveCAPK(id, idLen, key, keyLen);
}

int L2_ctls_setCAPK(uint8_t* key, int keyLen) { return ctls_setCAPK(key, keyLen); }

int L2_ctls_removeCAPK(const uint8_t* id, int idLen) { return ctls_removeCAPK(id, idLen); }

int L2_ctls_removeAllCAPK(void) { return ctls_removeAllCAPK(); }

int L2_ctls_retrieveCAPKList(uint8_t* ids, int* idsLen) {
  return ctls_retrieveCAPKList(ids, idsLen);
}

int L2_setConfigurationGroup(const uint8_t* tlv, int tlvLen) {
  return ctls_setConfigurationGroup(tlv, tlvLen);
}

int L2_getConfigurationGroup(int group, uint8_t* tlv, int* tlvLen) {
  return ctls_getConfigurationGroup(group, tlv, tlvLen);
}

int L2_getAllConfigurationGroups(uint8_t* tlv, int* tlvLen) {
  return ctls_getAllConfigurationGroups(tlv, tlvLen);
}

int L2_removeConfigurationGroup(int group) { return ctls_removeConfigurationGroup(group); }

// ---- The contact kernel

int L2_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen) {
  return emv_retrieveApplicationData(aid, aidLen, tlv, tlvLen);
}

int L2_setApplicationData(const uint8_t* aid, int aidLen, const uint8_t* tlv, int tlvLen) {
  return emv_setApplicationData(aid, aidLen, tlv, tlvLen);
}

int L2_setApplicationDataTLV(const uint8_t* tlv, int tlvLen) {
  return emv_setApplicationDataTLV(tlv, tlvLen);
}

int L2_removeApplicationData(const uint8_t* aid, int aidLen) {
  return emv_removeApplicationData(aid, aidLen);
}

int L2_removeAllApplicationData(void) { return emv_removeAllApplicationData(); }

int L2_retrieveAIDList(uint8_t* list, int* listLen) { return emv_retrieveAIDList(list, listLen); }

int L2_retrieveTerminalData(uint8_t* tlv, int* tlvLen) {
  return emv_retrieveTerminalData(tlv, tlvLen);
}

int L2_setTerminalData(const uint8_t* tlv, int tlvLen) { return emv_setTerminalData(tlv, tlvLen); }

int L2_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen) {
  return emv_retrieveCAPK(id, idLen, key, keyLen);
}

int L2_setCAPK(uint8_t* key, int keyLen) { return emv_setCAPK(key, keyLen); }

int L2_removeCAPK(const uint8_t* id, int idLen) { return emv_removeCAPK(id, idLen); }

int L2_removeAllCAPK(void) { return emv_removeAllCAPK(); }

int L2_retrieveCAPKList(uint8_t* ids, int* idsLen) { return emv_retrieveCAPKList(ids, idsLen); }

int L2_setCRLEntry(const uint8_t* entries, int entriesLen) {
  return emv_setCRL(entries, entriesLen);
}

int L2_removeCRLEntry(const uint8_t* entries, int entriesLen) {
  return emv_removeCRL(entries, entriesLen);
}

int L2_removeAllCRLEntries(void) { return emv_removeAllCRL(); }

int L2_retrieveCRL(uint8_t* list, int* listLen) { return emv_retrieveCRL(list, listLen); }

int L2_retrieveCRLStatus(uint8_t* status, int* statusLen) {
  return emv_retrieveCRLStatus(status, statusLen);
}

int L2_retrieveExceptionList(uint8_t* list, int* listLen) {
  return emv_retrieveExceptionList(list, listLen);
}

int L2_setException(const uint8_t* entry, int entryLen) {
  return emv_setException(entry, entryLen);
}

int L2_removeException(const uint8_t* entry, int entryLen) {
  return emv_removeException(entry, entryLen);
}

int L2_removeAllExceptions(void) { return emv_removeAllExceptions(); }

int L2_retrieveExceptionLogStatus(uint8_t* status, int* statusLen) {
  return emv_retrieveExceptionLogStatus(status, statusLen);
}

int L2_removeTransactionLog(void) { return emv_removeTransactionLog(); }

int L2_retrieveTransactionLogStatus(uint8_t* status, int* statusLen) {
  return emv_retrieveTransactionLogStatus(status, statusLen);
}

int L2_retrieveTransactionLog(uint8_t* log, int* logLen, uint32_t* headValue) {
  return emv_retrieveTransactionLog(log, logLen, headValue);
}

int L2_getEMVKernelVersion(char* version) { return emv_getEMVKernelVersion(version); }

int L2_getEMVKernelCheckValue(uint8_t* value, int* valueLen) {
  return emv_getEMVKernelCheckValue(value, valueLen);
}

int L2_getEMVConfigurationCheckValue(uint8_t* value, int* valueLen) {
  return emv_getEMVConfigurationCheckValue(value, valueLen);
}

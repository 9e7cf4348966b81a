/* A second set of names for transactions and kernel configuration.
 *
 * Except for L2_startTransaction, each function is the one that its comment names, or else the one
 * with "emv_" in place of "L2_", or "ctls_" in place of "L2_ctls_": the same arguments, readers and
 * results. */
#ifndef NORVIK_L2_H
#define NORVIK_L2_H

#include "api.h"
#include "card_data.h"
#include "emv.h"

NVK_BEGIN_DECLS

/* ---- Transactions ---- */

/** Starts what `interfaces` says; any other value gives 4 on every reader.
 *  - 1: msr_startMSRSwipe, with the timeout alone.
 *  - 2, 3: emv_startTransaction, with the exponent 2 and forced online.
 *  - 4, 5: ctls_startTransaction.
 *  - 6: device_startTransaction. */
NVK_API int L2_startTransaction(double amount, double amtOther, int type, int timeout,
                                const uint8_t* tags, int tagsLen, uint8_t interfaces);

NVK_API int L2_completeTransaction(int commError, const uint8_t* authCode, int authCodeLen,
                                   const uint8_t* iad, int iadLen, const uint8_t* scripts,
                                   int scriptsLen, const uint8_t* tags, int tagsLen);
NVK_API int L2_retrieveTransactionResult(const uint8_t* tags, int tagsLen,
                                         EMVTransactionData* result);
NVK_API void L2_allowFallback(int allow);

/** emv_authenticateTransaction. */
NVK_API int L2_continueTransaction(const uint8_t* tags, int tagsLen);

/** ctls_displayOnlineAuthResult. */
NVK_API int L2_displayOnlineAuthResult(int result, const uint8_t* tlv, int tlvLen);

/** device_cancelTransaction. */
NVK_API int L2_cancelTransaction(void);

/* ---- Callbacks ---- */

/** emv_registerCallBk. */
NVK_API void L2_registerEMVCallBk(EMVCallback callback);

/** msr_registerCallBk. */
NVK_API void L2_registerMSRCallBk(MSRCallback callback);

/** msr_registerCallBkp. */
NVK_API void L2_registerMSRCallBkp(MSRCallbackP callback);

/** emv_callbackResponseLCD, with the low byte of `selection`. */
NVK_API int L2_callbackResponseMenu(int type, int selection);

/* ---- The contactless kernel ---- */

NVK_API int L2_ctls_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv,
                                            int* tlvLen);
NVK_API int L2_ctls_setApplicationData(const uint8_t* tlv, int tlvLen);
NVK_API int L2_ctls_removeApplicationData(const uint8_t* aid, int aidLen);
NVK_API int L2_ctls_removeAllApplicationData(void);
NVK_API int L2_ctls_retrieveAIDList(uint8_t* list, int* listLen);
NVK_API int L2_ctls_retrieveTerminalData(uint8_t* tlv, int* tlvLen);
NVK_API int L2_ctls_setTerminalData(const uint8_t* tlv, int tlvLen);
NVK_API int L2_ctls_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen);
NVK_API int L2_ctls_setCAPK(uint8_t* key, int keyLen);
NVK_API int L2_ctls_removeCAPK(const uint8_t* id, int idLen);
NVK_API int L2_ctls_removeAllCAPK(void);
NVK_API int L2_ctls_retrieveCAPKList(uint8_t* ids, int* idsLen);

/** ctls_setConfigurationGroup. */
NVK_API int L2_setConfigurationGroup(const uint8_t* tlv, int tlvLen);

/** ctls_getConfigurationGroup. */
NVK_API int L2_getConfigurationGroup(int group, uint8_t* tlv, int* tlvLen);

/** ctls_getAllConfigurationGroups. */
NVK_API int L2_getAllConfigurationGroups(uint8_t* tlv, int* tlvLen);

/** ctls_removeConfigurationGroup. */
NVK_API int L2_removeConfigurationGroup(int group);

/* ---- The contact kernel ---- */

NVK_API int L2_retrieveApplicationData(const uint8_t* aid, int aidLen, uint8_t* tlv, int* tlvLen);
NVK_API int L2_setApplicationData(const uint8_t* aid, int aidLen, const uint8_t* tlv, int tlvLen);
NVK_API int L2_setApplicationDataTLV(const uint8_t* tlv, int tlvLen);
NVK_API int L2_removeApplicationData(const uint8_t* aid, int aidLen);
NVK_API int L2_removeAllApplicationData(void);
NVK_API int L2_retrieveAIDList(uint8_t* list, int* listLen);
NVK_API int L2_retrieveTerminalData(uint8_t* tlv, int* tlvLen);
NVK_API int L2_setTerminalData(const uint8_t* tlv, int tlvLen);
NVK_API int L2_retrieveCAPK(const uint8_t* id, int idLen, uint8_t* key, int* keyLen);
NVK_API int L2_setCAPK(uint8_t* key, int keyLen);
NVK_API int L2_removeCAPK(const uint8_t* id, int idLen);
NVK_API int L2_removeAllCAPK(void);
NVK_API int L2_retrieveCAPKList(uint8_t* ids, int* idsLen);
NVK_API int L2_retrieveCRL(uint8_t* list, int* listLen);
NVK_API int L2_retrieveCRLStatus(uint8_t* status, int* statusLen);
NVK_API int L2_retrieveExceptionList(uint8_t* list, int* listLen);
NVK_API int L2_setException(const uint8_t* entry, int entryLen);
NVK_API int L2_removeException(const uint8_t* entry, int entryLen);
NVK_API int L2_removeAllExceptions(void);
NVK_API int L2_retrieveExceptionLogStatus(uint8_t* status, int* statusLen);
NVK_API int L2_removeTransactionLog(void);
NVK_API int L2_retrieveTransactionLogStatus(uint8_t* status, int* statusLen);
NVK_API int L2_retrieveTransactionLog(uint8_t* log, int* logLen, uint32_t* headValue);
NVK_API int L2_getEMVKernelVersion(char* version);
NVK_API int L2_getEMVKernelCheckValue(uint8_t* value, int* valueLen);
NVK_API int L2_getEMVConfigurationCheckValue(uint8_t* value, int* valueLen);

/** emv_setCRL. */
NVK_API int L2_setCRLEntry(const uint8_t* entries, int entriesLen);

/** emv_removeCRL. */
NVK_API int L2_removeCRLEntry(const uint8_t* entries, int entriesLen);

/** emv_removeAllCRL. */
NVK_API int L2_removeAllCRLEntries(void);

NVK_END_DECLS

#endif

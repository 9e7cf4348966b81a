/* The certificates with which a TZ9120 secures its connections.
 *
 * All but ws_getVersion return 147 without a reader, 2 on any other reader, 5 for a null pointer or
 * a length below 1, 148 during a card read, and 13 when the data, with two bytes for the length of
 * each of several parts, exceed 4080 bytes. */
#ifndef NORVIK_CERTIFICATES_H
#define NORVIK_CERTIFICATES_H

#include "api.h"

NVK_BEGIN_DECLS

#define NVK_CSR_FIELD_COUNT 6

/** One field of a certificate-signing request. */
typedef struct CSRField {
  char text[200]; /**< Ends with a NUL. */
  int32_t length;
} CSRField;

/** Has the reader make a signing request, and fills NVK_CSR_FIELD_COUNT records in the reader's
 * order. Returns 146 at a field that is cut short or too long; those before it stay filled. */
NVK_API int ws_requestCSR(CSRField* fields);

/** Loads the two blocks of a certificate pair. */
NVK_API int ws_loadSSLCert(const uint8_t* first, int firstLen, const uint8_t* second,
                           int secondLen);

/** Delete and revoke the certificate that `data` names. */
NVK_API int ws_deleteSSLCert(const uint8_t* data, int length);
NVK_API int ws_revokeSSLCert(const uint8_t* data, int length);

/** Reads the type of the certificate chain; 0 when the reader names none. */
NVK_API int ws_getCertChainType(int* chainType);

/** Replaces the root certificate, which comes in three parts. */
NVK_API int ws_updateRootCertificate(const uint8_t* first, int firstLen, const uint8_t* second,
                                     int secondLen, const uint8_t* third, int thirdLen);

/** No reader offers this: returns 23 / 11 and writes nothing. */
NVK_API int ws_getVersion(char* version);

NVK_END_DECLS

#endif

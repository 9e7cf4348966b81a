/* The SHA-256 digest of FIPS 180-4. A call with a null pointer does nothing. */
#ifndef NORVIK_SHA256_H
#define NORVIK_SHA256_H

#include "api.h"

NVK_BEGIN_DECLS

/** The state of one digest, for one thread at a time. */
typedef struct Sha256Context {
  uint8_t data[64]; /**< The block that is being filled. */
  uint32_t dataLen;
  uint32_t bitLenLow; /**< The number of bits in the blocks before it. */
  uint32_t bitLenHigh;
  uint32_t state[8];
} Sha256Context;

NVK_API void sha256_init(Sha256Context* context);
NVK_API void sha256_update(Sha256Context* context, const uint8_t* data, uint32_t length);

/** Writes the 32 bytes of the digest. The context needs sha256_init() before it is used again. */
NVK_API void sha256_final(Sha256Context* context, uint8_t* digest);

/** The compression function: folds a block of 64 bytes into `state`. */
NVK_API void sha256_transform(Sha256Context* context, const uint8_t* block);

/** Writes the 32 bytes of the digest of a text, without its NUL. */
NVK_API void getHashSha256(const char* text, uint8_t* digest);

NVK_END_DECLS

#endif

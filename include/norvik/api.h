/* What every header of the SDK needs. */
#ifndef NORVIK_API_H
#define NORVIK_API_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define NVK_API __attribute__((visibility("default")))
#define NVK_PRINTF(formatAt, valuesAt) __attribute__((format(printf, formatAt, valuesAt)))
#else
#define NVK_API
#define NVK_PRINTF(formatAt, valuesAt)
#endif

#ifdef __cplusplus
#define NVK_BEGIN_DECLS extern "C" {
#define NVK_END_DECLS }
#else
#define NVK_BEGIN_DECLS
#define NVK_END_DECLS
#endif

#endif

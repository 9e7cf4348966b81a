/* The basic types of the embedded platform's interfaces. */
#ifndef WEND_BASE_TYPES_H
#define WEND_BASE_TYPES_H

#include <stdint.h>

typedef uint8_t UInt8;
typedef int8_t Int8;
typedef uint16_t UInt16;
typedef uint32_t UInt32;

/** 0 is success. */
typedef UInt32 Status;
typedef UInt32 Boolean;

/** The caller's storage. */
typedef struct Buffer {
  UInt8* data;
  UInt32 length; /**< Bytes used. */
  UInt32 size;   /**< Capacity of `data`. */
} Buffer;

#endif

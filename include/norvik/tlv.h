/* BER-TLV items. */
#ifndef NORVIK_TLV_H
#define NORVIK_TLV_H

#include "api.h"

NVK_BEGIN_DECLS

/** One item. A list is an array of these with a separate count. */
typedef struct TLVEntry {
  int32_t tagLen;
  uint8_t tag[10];
  int32_t valueLen;
  uint8_t value[4096];
} TLVEntry;

NVK_END_DECLS

#endif

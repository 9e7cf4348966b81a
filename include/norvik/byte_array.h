/* Byte arrays that live in a context and are built and taken apart by small formats.
 * A context belongs to one thread. Whatever makes an object gives null when the context is full. */
#ifndef NORVIK_BYTE_ARRAY_H
#define NORVIK_BYTE_ARRAY_H

#include "api.h"

NVK_BEGIN_DECLS

typedef struct ByteArray {
  uint64_t reserved1;
  void (*destroy)(void* object);
  void (*dump)(void* object);
  uint64_t reserved2;
  int32_t owned; /**< 1 when `data` is freed with the object. */
  int32_t length;
  uint8_t* data;
} ByteArray;

typedef struct ProtocolFrame {
  uint64_t reserved1;
  void (*destroy)(void* object);
  void (*dump)(void* object);
  uint8_t command;
  uint8_t subCommand;
  ByteArray* data;
} ProtocolFrame;

/** Holds up to 256 objects, until it is destroyed with all of them. */
typedef struct ByteArrayContext ByteArrayContext;

NVK_API ByteArrayContext* ba_context_create(void);
NVK_API void ba_context_destroy(ByteArrayContext* context);

/** Enters an object that begins as a ByteArray does. Returns 1, or 0 when the context is full. */
NVK_API int context_put(ByteArrayContext* context, void* object);

/** Makes `array` an empty array. */
NVK_API void ba_init(ByteArray* array);

/** A new array of `size` bytes, one with a copy of the bytes, and one that refers to them. */
NVK_API ByteArray* ba_alloc(ByteArrayContext* context, int size);
NVK_API ByteArray* ba_alloc_inside(ByteArrayContext* context, const uint8_t* data, int length);
NVK_API ByteArray* ba_alloc_outside(ByteArrayContext* context, uint8_t* data, int length);

/** Append to `array`, which then owns its bytes, and return it; null when memory runs out. */
NVK_API ByteArray* ba_append_ba(ByteArrayContext* context, ByteArray* array,
                                const ByteArray* other);
NVK_API ByteArray* ba_append_b(ByteArrayContext* context, ByteArray* array, uint8_t byte);

/** A new array from items "%a" (a ByteArray*) and "%b" (a byte); null for a bad format. */
NVK_API ByteArray* ba_allocf(ByteArrayContext* context, const char* format, ...);

/** Takes `source` apart by items "%?a" (a count and a ByteArray**) and "%b" (a uint8_t*), and
 * returns the rest. The scan ends at a bad item and at one that reaches past the source. */
NVK_API ByteArray* ba_scanf(ByteArrayContext* context, const ByteArray* source, const char* format,
                            ...);

NVK_API int ba_get_length(const ByteArray* array);
NVK_API uint8_t* ba_get_buffer(const ByteArray* array);

/** Logs the array through its own dump operation. */
NVK_API void ba_dump(ByteArray* array);

/** The low and high byte of the array's CRC. */
NVK_API uint8_t ba_crc_l(const ByteArray* array);
NVK_API uint8_t ba_crc_h(const ByteArray* array);

/** A new frame object, which refers to `data`. */
NVK_API ProtocolFrame* ba_protocol2_alloc(ByteArrayContext* context, uint8_t command,
                                          uint8_t subCommand, ByteArray* data);

/** The destroy and dump operations of the two kinds of object. */
NVK_API void _ba_destroy(void* array);
NVK_API void _ba_dump(void* array);
NVK_API void _ba_protocol2_destroy(void* frame);
NVK_API void _ba_protocol2_dump(void* frame);

/** Builds a ZRG frame and takes it apart again. Returns 0 when the two agree, else -1. */
NVK_API int ba_test(void);

NVK_END_DECLS

#endif

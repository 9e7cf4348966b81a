#include "norvik/byte_array.h"

#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "link/frames.h"
#include "link/poslog.h"

struct ByteArrayContext {
  std::array<void*, 256> objects{};
};

using namespace nvk;

namespace {

using Operation = void (*)(void* object);
static_assert(offsetof(ByteArray, destroy) == offsetof(ProtocolFrame, destroy));
static_assert(offsetof(ByteArray, dump) == offsetof(ProtocolFrame, dump));

/// Runs the operation at that offset of an object of either kind.
void run(void* object, size_t offset) {
  if (object == nullptr) return;
  Operation operation = nullptr;
  std::memcpy(&operation, static_cast<const std::byte*>(object) + offset, sizeof operation);
  if (operation != nullptr) operation(object);
}

Bytes contentOf(const ByteArray* array) {
  return array != nullptr ? bytes(array->data, array->length) : Bytes{};
}

// Objects come from malloc, so that an application can hand in its own.
template <typename Object>
Object* enter(ByteArrayContext* context, const Object& value) {
  auto* const object = static_cast<Object*>(std::malloc(sizeof(Object)));
  if (object == nullptr) return nullptr;
  *object = value;
  if (context_put(context, object) != 0) return object;
  object->destroy(object);
  return nullptr;
}

ByteArray* newArray(ByteArrayContext* context) {
  ByteArray empty;
  ba_init(&empty);
  return enter(context, empty);
}

/// Moves the array into a buffer of its own with `extra` zeros at the end.
bool grow(ByteArray& array, size_t extra, Bytes appended = {}) {
  const Bytes old = contentOf(&array);
  const size_t size = old.size() + extra;
  if (extra == 0) return true;
  auto* const buffer = size <= INT32_MAX ? static_cast<uint8_t*>(std::calloc(size, 1)) : nullptr;
  if (buffer == nullptr) return false;

  std::ranges::copy(appended, std::ranges::copy(old, buffer).out);
  if (array.owned != 0) std::free(array.data);
  array.owned = 1;
  array.length = static_cast<int32_t>(size);
  array.data = buffer;
  return true;
}

ByteArray* append(ByteArray* array, Bytes more) {
  return array != nullptr && grow(*array, more.size(), more) ? array : nullptr;
}

/// The characters of a format that mean something. Announces itself on standard error.
Payload cleanFormat(const char* function, const char* format, std::string_view meaningful) {
  Payload kept;
  for (const char character : textOf(format)) {
    if (meaningful.find(character) != std::string_view::npos) kept.u8(character);
  }
  std::fprintf(stderr, "%s clean format :%.*s\n", function, lengthOf(kept), asText(kept).data());
  return kept;
}

/// Says what is wrong with the scan item at the front of `format`.
void printScanError(Bytes format) {
  const int first = byteAt(format, 0);
  const int second = byteAt(format, 1);
  if (first == '%' && second == '?') {
    std::fprintf(stderr, "ba_scanf format error 3: %c%c%c\n", first, second, byteAt(format, 2));
  } else {
    std::fprintf(stderr, "ba_scanf format error 2: %c%c\n", first, second);
  }
}

bool frameSurvivesScan(ByteArrayContext* context) {
  constexpr ZrgCommand kSample{0x29, 0x00};
  uint8_t magic[] = "Quorvane2";
  uint8_t data[] = {1, 2, 3, 4};

  const ByteArray* const body = ba_allocf(
      context, "%a %b%b %b%b %a", ba_alloc_outside(context, magic, sizeof magic), kSample.command,
      kSample.sub, 0, lengthOf(data), ba_alloc_outside(context, data, sizeof data));
  ByteArray* const frame = ba_allocf(context, "%a %b%b", body, ba_crc_l(body), ba_crc_h(body));
  ba_dump(frame);

  ByteArray* scannedMagic = nullptr;
  ByteArray* scannedData = nullptr;
  ZrgCommand command{};
  uint8_t high = 0;
  uint8_t low = 0;
  const ByteArray* const rest =
      ba_scanf(context, frame, "%?a %b%b %b%b", lengthOf(magic), &scannedMagic, &command.command,
               &command.sub, &high, &low);
  NVK_LOG("lh %02x ll %02x\n", high, low);
  const int length = high << 8 | low;
  ba_scanf(context, rest, "%?a %b%b", length, &scannedData, &low, &high);
  ba_dump(scannedMagic);
  ba_dump(scannedData);

  return crc16(slice(contentOf(frame), 0, length + kZrgHeaderSize)) == (high << 8 | low);
}

}  // namespace

ByteArrayContext* ba_context_create(void) { return new (std::nothrow) ByteArrayContext; }

void ba_context_destroy(ByteArrayContext* context) {
  if (context == nullptr) return;
  for (void* object : context->objects) run(object, offsetof(ByteArray, destroy));
  delete context;
}

int context_put(ByteArrayContext* context, void* object) {
  if (context == nullptr || object == nullptr) return 0;
  auto* const free = std::ranges::find(context->objects, nullptr);
  if (free == context->objects.end()) {
    NVK_LOG("Warning: context is not enough memory");
    return 0;
  }
  *free = object;
  return 1;
}

void ba_init(ByteArray* array) {
  if (array != nullptr) *array = {0, _ba_destroy, _ba_dump, 0, 0, 0, nullptr};
}

ByteArray* ba_alloc(ByteArrayContext* context, int size) {
  ByteArray* const array = size >= 0 ? newArray(context) : nullptr;
  return array != nullptr && grow(*array, size) ? array : nullptr;
}

ByteArray* ba_alloc_inside(ByteArrayContext* context, const uint8_t* data, int length) {
  ByteArray* const array = isRange(data, length) ? newArray(context) : nullptr;
  if (array != nullptr) array->owned = 1;
  return append(array, bytes(data, length));
}

ByteArray* ba_alloc_outside(ByteArrayContext* context, uint8_t* data, int length) {
  ByteArray* const array = isRange(data, length) ? newArray(context) : nullptr;
  if (array != nullptr && length > 0) {
    array->length = length;
    array->data = data;
  }
  return array;
}

ByteArray* ba_append_ba(ByteArrayContext* /*context*/, ByteArray* array, const ByteArray* other) {
  return append(array, contentOf(other));
}

ByteArray* ba_append_b(ByteArrayContext* /*context*/, ByteArray* array, uint8_t byte) {
  return append(array, {&byte, 1});
}

ByteArray* ba_allocf(ByteArrayContext* context, const char* format, ...) {
  const Payload kept = cleanFormat("ba_allocf", format, "%ab");
  ByteArray* array = newArray(context);

  va_list arguments;
  va_start(arguments, format);
  for (Cursor items{kept}; array != nullptr && !items.atEnd();) {
    if (items.consume(asBytes("%a"))) {
      array = ba_append_ba(context, array, va_arg(arguments, const ByteArray*));
    } else if (items.consume(asBytes("%b"))) {
      array = ba_append_b(context, array, lowByte(va_arg(arguments, int)));
    } else {
      std::fprintf(stderr, "ba_allocf format error: %c%c\n", items.peek(), byteAt(items.rest(), 1));
      array = nullptr;
    }
  }
  va_end(arguments);
  return array;
}

ByteArray* ba_scanf(ByteArrayContext* context, const ByteArray* source, const char* format, ...) {
  if (source == nullptr) return nullptr;
  const Payload kept = cleanFormat("ba_scanf", format, "%ab?");
  MutableBytes rest = mutableBytes(source->data, source->length);

  va_list arguments;
  va_start(arguments, format);
  for (Cursor items{kept}; !items.atEnd();) {
    if (items.consume(asBytes("%?a"))) {
      const int count = va_arg(arguments, int);
      ByteArray** const part = va_arg(arguments, ByteArray**);
      if (part == nullptr || !inRange(count, 0, lengthOf(rest))) break;
      *part = ba_alloc_outside(context, rest.data(), count);
      rest = rest.subspan(count);
    } else if (items.consume(asBytes("%b"))) {
      uint8_t* const byte = va_arg(arguments, uint8_t*);
      if (byte == nullptr || rest.empty()) break;
      *byte = rest.front();
      rest = rest.subspan(1);
    } else {
      printScanError(items.rest());
      break;
    }
  }
  va_end(arguments);
  return ba_alloc_outside(context, rest.data(), lengthOf(rest));
}

int ba_get_length(const ByteArray* array) { return lengthOf(contentOf(array)); }

uint8_t* ba_get_buffer(const ByteArray* array) { return array != nullptr ? array->data : nullptr; }

void ba_dump(ByteArray* array) { run(array, offsetof(ByteArray, dump)); }

uint8_t ba_crc_l(const ByteArray* array) { return lowByte(crc16(contentOf(array))); }

uint8_t ba_crc_h(const ByteArray* array) { return highByte(crc16(contentOf(array))); }

ProtocolFrame* ba_protocol2_alloc(ByteArrayContext* context, uint8_t command, uint8_t subCommand,
                                  ByteArray* data) {
  return enter(context, ProtocolFrame{0, _ba_protocol2_destroy, _ba_protocol2_dump, command,
                                      subCommand, data});
}

void _ba_destroy(void* array) {
  NVK_LOG(" _ba_destroy() : %p\n", array);
  const auto* const object = static_cast<const ByteArray*>(array);
  if (object != nullptr && object->owned != 0) std::free(object->data);
  std::free(array);
}

void _ba_dump(void* array) {
  NVK_LOG("Dump byte_array: %p\n", array);
  if (array == nullptr) return;
  const Bytes content = contentOf(static_cast<const ByteArray*>(array));
  NVK_LOG("length: %d\ndata: ", lengthOf(content));
  logData(content);
}

void _ba_protocol2_destroy(void* frame) {
  NVK_LOG("_ba_protocol2_destroy()\n");
  std::free(frame);
}

void _ba_protocol2_dump(void* /*frame*/) { NVK_LOG("dump ba_protocol2\n"); }

int ba_test(void) {
  NVK_LOG("ba_test()\n");
  ByteArrayContext* const context = ba_context_create();
  const bool passed = context != nullptr && frameSurvivesScan(context);
  if (passed) NVK_LOG("scanf good\n");
  ba_context_destroy(context);
  NVK_LOG("MODULE TEST: byte array test %s\n", passed ? "PASS." : "FAILURE!");
  return passed ? 0 : -1;
}

#include "support/console.h"

#include <cstdio>

namespace nvk {

void print(const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  printList(format, arguments);
  va_end(arguments);
}

void printList(const char* format, va_list arguments) {
  if (format == nullptr) return;
  std::vprintf(format, arguments);
  std::fflush(stdout);
}

}  // namespace nvk

#pragma once

#include <cstdarg>

namespace nvk {

/// Prints to standard output and flushes it, whatever the logging settings.
void print(const char* format, ...) __attribute__((format(printf, 1, 2)));
void printList(const char* format, va_list arguments) __attribute__((format(printf, 1, 0)));

}  // namespace nvk

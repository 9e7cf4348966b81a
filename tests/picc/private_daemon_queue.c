/* Linked into a test program, this sends the library to the queue named by TEST_DAEMON_QUEUE in
 * place of the daemon's fixed one, so that test runs side by side do not meet. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <mqueue.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

mqd_t mq_open(const char* name, int flags, ...) {
  mqd_t (*real)(const char*, int, ...);
  void* const symbol = dlsym(RTLD_NEXT, "mq_open");
  memcpy(&real, &symbol, sizeof real);

  if (strcmp(name, "/piccdCmdQ") == 0) name = getenv("TEST_DAEMON_QUEUE");
  if ((flags & O_CREAT) == 0) return real(name, flags);

  va_list arguments;
  va_start(arguments, flags);
  const mode_t mode = va_arg(arguments, mode_t);
  struct mq_attr* const attributes = va_arg(arguments, struct mq_attr*);
  va_end(arguments);
  return real(name, flags, mode, attributes);
}

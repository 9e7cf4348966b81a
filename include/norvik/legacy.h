/* Entries for links that the library does not have. None of them reaches a reader. */
#ifndef NORVIK_LEGACY_H
#define NORVIK_LEGACY_H

#include "api.h"

NVK_BEGIN_DECLS

/** 0 when the USB link is open. Otherwise parks the callbacks, as device_init does, and gives 10.
 */
NVK_API int rs232_device_init(int type, int port, int setting);

/** Has no effect. */
NVK_API void set_open_com_port_timeout(int timeout);

/** Returns null. */
NVK_API void* threadProc_Open_Com_Port(void* argument);

/** 0 when the USB link is open. Otherwise connects to the IPv4 address, closes the connection again
 * and gives 10; it parks the callbacks when it could connect. */
NVK_API int tcpip_device_init(int type, int port, const char* address);

/** Loads libusb-1.0 to see that it loads. Returns 1 and sets `status` to 0, or returns 0. */
NVK_API int libpos_init(void* unused, int* status);
NVK_API void libpos_exit(void);

/** Returns null. */
NVK_API void* libpos_open_device(int vendorId, int productId);

/** Writes nothing and returns `length`. */
NVK_API int libpos_interrupt_write(void* handle, const uint8_t* data, int length, int timeout);

NVK_END_DECLS

#endif

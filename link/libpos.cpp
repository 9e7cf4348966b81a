// The entries of the serial, TCP/IP and older USB links, none of which reaches a reader.

#include <arpa/inet.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>

#include "link/callbacks.h"
#include "link/codes.h"
#include "link/flags.h"
#include "link/poslog.h"
#include "norvik/legacy.h"
#include "support/console.h"

using namespace nvk;

namespace {

constexpr const char* kUsbLibrary = "libusb-1.0.so.0";

bool connectTo(int descriptor, const char* address, int port) {
  sockaddr_in peer{};
  peer.sin_family = AF_INET;
  peer.sin_port = htons(static_cast<uint16_t>(port));
  return inet_pton(AF_INET, textOf(address).data(), &peer.sin_addr) == 1 &&
         connect(descriptor, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0;
}

}  // namespace

int rs232_device_init(int /*type*/, int /*port*/, int /*setting*/) {
  if (deviceInitialized) return kOk;
  parkCallbacks();
  return kFailed;
}

void set_open_com_port_timeout(int /*timeout*/) {}

void* threadProc_Open_Com_Port(void* /*argument*/) { return nullptr; }

int tcpip_device_init(int /*type*/, int port, const char* address) {
  if (deviceInitialized) return kOk;

  const int client_sockfd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (client_sockfd < 0) {
    print("CLIENT ERROR: opening socket\n");
    return kFailed;
  }
  if (connectTo(client_sockfd, address, port)) {
    parkCallbacks();
  } else {
    print("CLIENT ERROR: connecting\n");
  }
  close(client_sockfd);
  return kFailed;
}

int libpos_init(void* /*unused*/, int* status) {
  if (status == nullptr) return 0;
  if (dlopen(kUsbLibrary, RTLD_LAZY) == nullptr) {
    std::fprintf(stderr, "fail to load %s\n", kUsbLibrary);
    return 0;
  }
  *status = 0;
  return 1;
}

void libpos_exit(void) { NVK_LOG("xlibusb_exit.\n"); }

void* libpos_open_device(int /*vendorId*/, int /*productId*/) { return nullptr; }

int libpos_interrupt_write(void* /*handle*/, const uint8_t* /*data*/, int length, int /*timeout*/) {
  return length;
}

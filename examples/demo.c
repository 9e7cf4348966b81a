/* Finds the reader and asks it for its firmware version. */
#include <NorvikSDK.h>
#include <stdio.h>

int main(void) {
  uint8_t version[128];
  int length = sizeof version;

  if (device_init() != 0) {
    fprintf(stderr, "No reader found\n");
    return 1;
  }
  const int type = device_getCurrentDeviceType();
  device_setCurrentDevice(type);
  printf("Reader: %s\n", getDeviceType(type));

  const int result = device_SendDataCommandVAQ(0x29, 0x00, NULL, 0, version, &length);
  if (result == 0) printf("Firmware: %.*s\n", length, (const char*)version);
  device_close();
  return result != 0;
}

/* The camera of the TZ7190. */
#ifndef NORVIK_CAMERA_H
#define NORVIK_CAMERA_H

#include "api.h"

NVK_BEGIN_DECLS

typedef enum CameraEvent {
  CAMERA_EVENT_FAILED = 1,
  CAMERA_EVENT_DATA = 2,
  CAMERA_EVENT_TIMEOUT = 3,
  CAMERA_EVENT_CANCELLED = 5
} CameraEvent;

typedef struct CameraData {
  uint8_t data[1024];
  int32_t dataLen;
} CameraData;

/** Gets a CameraEvent, on the camera thread. */
typedef void (*CameraCallback)(int event, CameraData* record);

NVK_END_DECLS

#endif

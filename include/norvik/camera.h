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

/** Gets a CameraEvent, on the camera thread; the record is empty unless the event is
 * CAMERA_EVENT_DATA. The camera counts as busy until it returns, so it cannot start another scan.
 */
typedef void (*CameraCallback)(int event, CameraData* record);

/** Sets the camera callback; null removes it. device_init parks it. */
NVK_API void device_registerCameraCallBk(CameraCallback callback);

/** Start a scan, a scan shown in a window of the display, or a photo on a TZ7190 (23 / 2 on other
 * readers; 11 in auto-poll mode). `timeout` is 0 to 65536 seconds; less than 30 count as 30.
 *
 * Both 0 and 99 mean that it runs. Until its result has come, every command on the link but the
 * stops gives 165, device_getCameraParameters, felica_poll and the display's included: the reader
 * would answer it with a frame of the camera's command, which cannot be told from the result. Most
 * other operations give 165 until the callback has had its one event, about two seconds after the
 * timeout at the latest. Only a frame of the camera's command is the result: a notice or a card
 * that comes meanwhile goes where it would at any other time. A reader's error status, or a
 * result that came in part or has more than 1024 bytes, is CAMERA_EVENT_FAILED. An unplug or
 * device_close ends the wait without an event, and the arrival after an unplug brings none. */
NVK_API int device_startQRCodeScan(int timeout);
NVK_API int device_startQRCodeScanWithDisplayWindowInfo(int timeout, int x, int y, int width,
                                                        int height);
NVK_API int device_startTakingPhoto(int timeout);

/** Stop a scan or a photo, which takes up to 1.2 seconds, and the command timeout more
 * (config_setCmdTimeOutDuration) when the reader leaves the stop unanswered; that too gives 0. The
 * callback then gets CAMERA_EVENT_CANCELLED; when the reader had already given up it gets
 * CAMERA_EVENT_TIMEOUT and the result is 11. */
NVK_API int device_stopQRCodeScan(void);
NVK_API int device_stopTakingPhoto(void);

/** Read and set the camera parameter of a VAQ2 reader (2 on others): mode 0 with a value, or mode 1
 * without one. */
NVK_API int device_getCameraParameters(uint8_t* mode, uint8_t* value);
NVK_API int device_setCameraParameters(uint8_t mode, uint8_t value);

NVK_END_DECLS

#endif

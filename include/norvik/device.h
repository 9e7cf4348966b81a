/* Finding, selecting and closing readers, plug events, and commands of the caller's own.
 *
 * device_init, device_setCurrentDevice, device_close and winCallback must not run at the same time
 * as one another. */
#ifndef NORVIK_DEVICE_H
#define NORVIK_DEVICE_H

#include "api.h"

NVK_BEGIN_DECLS

/** Reader types. The groups that the other headers name:
 *  - UXA readers: 1-10, 28, 29. EJK readers: 21, 22. ZRG readers: all others.
 *  - VAQ2 readers: 23-27, 34-43. They are numbered in the order in which they are found.
 *  - TZ2140 readers: 12, 17, 19, 33.
 * Types 4, 10 and 28 to 43 are never found on USB. */
typedef enum NVK_DEVICE_TYPE {
  NVK_DEVICE_NONE = 0,
  NVK_DEVICE_TESSOLY_HID = 1,
  NVK_DEVICE_TESSOLY_KB = 2,
  NVK_DEVICE_TESSOLY_S = 3,
  NVK_DEVICE_TESSOLY_S_KB = 4,
  NVK_DEVICE_TESSOLY_S_TTK = 5,
  NVK_DEVICE_HALVARD_PRO = 6,
  NVK_DEVICE_TINDRAL_II = 7,
  NVK_DEVICE_RK7 = 8,
  NVK_DEVICE_RK9 = 9,
  NVK_DEVICE_DULVEX = 10,
  NVK_DEVICE_DULVEX_I_V = 11,
  NVK_DEVICE_TZ2140_AJ = 12,
  NVK_DEVICE_BRAMWAY_III = 13,
  NVK_DEVICE_BRAMWAY_III_S = 14,
  NVK_DEVICE_QUIBB_READER = 15,
  NVK_DEVICE_SOLVI = 16,
  NVK_DEVICE_TZ2140_USB = 17,
  NVK_DEVICE_DULVEX_I_V_TTK = 18,
  NVK_DEVICE_TZ2140_BT = 19,
  NVK_DEVICE_TZ9120 = 20,
  NVK_DEVICE_GRAVIK2_HID = 21,
  NVK_DEVICE_GRAVIK2_KB = 22,
  NVK_DEVICE_VAQ2 = 23,
  NVK_DEVICE_VAQ2_2 = 24,
  NVK_DEVICE_VAQ2_3 = 25,
  NVK_DEVICE_VAQ2_4 = 26,
  NVK_DEVICE_VAQ2_5 = 27,
  NVK_DEVICE_TINDRAL_II_RS232 = 28,
  NVK_DEVICE_HALVARD_PRO_RS232 = 29,
  NVK_DEVICE_BRAMWAY_III_RS232 = 30,
  NVK_DEVICE_BRAMWAY_III_S_RS232 = 31,
  NVK_DEVICE_QUIBB_READER_2 = 32,
  NVK_DEVICE_TZ2140_RS232 = 33,
  NVK_DEVICE_VAQ2_RS232 = 34,
  NVK_DEVICE_VAQ2_RS232_2 = 35,
  NVK_DEVICE_VAQ2_RS232_3 = 36,
  NVK_DEVICE_VAQ2_RS232_4 = 37,
  NVK_DEVICE_VAQ2_RS232_5 = 38,
  NVK_DEVICE_VAQ2_RS232_6 = 39,
  NVK_DEVICE_VAQ2_RS232_7 = 40,
  NVK_DEVICE_VAQ2_RS232_8 = 41,
  NVK_DEVICE_VAQ2_RS232_9 = 42,
  NVK_DEVICE_VAQ2_RS232_10 = 43
} NVK_DEVICE_TYPE;

/** A reader came (`arrived` 1) or went (0). Runs on the thread that called winCallback. */
typedef void (*HotplugCallback)(int readerType, int arrived);

/** A ZRG reader's card-status or front-switch notice. Runs on whichever thread is reading, which
 * may hold the link: it must not send a command. */
typedef void (*CardStatusFrontSwitchCallback)(uint8_t status);

/* ---- Before device_init ---- */

/** Sets one of the addresses and secrets that the README lists; a null `value` unsets it. One that
 * is not set is read from the environment variable of the same name. Returns 0, or 4 for an
 * unknown name. */
NVK_API int NVK_setSetting(const char* name, const char* value);

/** Sets the folder of "VAQ2_Devices.xml", the list by which VAQ2 readers are recognised; empty
 * means the working directory. Returns 0, or 10 when the path with its final '/' has more than 199
 * characters. */
NVK_API int device_setConfigPath(const char* path);

/** Hands over the VAQ2 device list as text, in place of the file; a length of 0 goes back to the
 * file. Returns 0, or 10 for a length outside 0 to 5999. The list, in the file one element a line:
 *
 *     <Devices><Device>
 *       <Product>name</Product> <PID>hex</PID> <Gen>digit</Gen> <AltDevice></AltDevice>
 *     </Device></Devices>
 */
NVK_API int device_setVAQ2DevicesConfigs(const char* text, int length);

/* ---- The link ---- */

/** Opens every reader on USB and selects the first. Returns 0, also when the link is open already,
 * or 10. It parks the application's callbacks: register them afterwards. */
NVK_API int device_init(void);

/** Selects an attached reader and sends its connect-time commands, which device_init does not.
 * Returns 1, or 0 when no such reader is attached; none is selected then. */
NVK_API int device_setCurrentDevice(int type);

/** Ends every wait for a reader, closes all readers and parks the callbacks. Returns 0.
 * A read, a start or a chip transaction that the library began at the open reader ends as by its
 * cancel, with no event: the reader is told to stop with its model's stop (a ZRG reader's cancel,
 * a Tessoly's stop of reading, the chip kernel's cancel), and what it still sends of that work
 * reaches no later sale. A reader that leaves that stop unanswered holds the close at most 500 ms
 * longer. A Halvard Pro's swipe has no stop, and a PIN entry is not stopped: cancel it first.
 * Nothing is sent from the last callback of a read, nor when the reader has been removed; a reader
 * that was gone without a removal passed on is told by hotplug_cancelTransactions after the next
 * device_init. */
NVK_API int device_close(void);

/** Makes the callbacks that device_init or device_close parked live again. Every callback that has
 * been registered since is replaced by its parked one, or removed when there is none. */
NVK_API void restoreCallbacks(void);

/** 1 when a reader is selected and open, else 0. */
NVK_API int device_isConnected(void);

/** The selected reader's type, or 0. */
NVK_API int device_getCurrentDeviceType(void);

/** 1 when a reader of that type is open, else 0. */
NVK_API int device_isAttached(int type);

/* ---- Plug events ---- */

/** Sets the hot-plug callback, which is never parked; null removes it. */
NVK_API void registerHotplugCallBk(HotplugCallback callback);

/** Tells the library that a USB device arrived (1) or was removed (0); it does not watch the bus.
 * The link is opened anew and interrupted card work is cancelled. An event within 300 ms of the
 * last of its kind is ignored. While another reader remains, a removal is not reported and the
 * callbacks stay parked. An arrival opens readers only when none is open: after one that opened the
 * link, call device_setCurrentDevice. A reader that arrives while another is open stays closed, the
 * open reader's work goes on, it is sent nothing (not its clock either) and a callback switch stays
 * in force, and the arrival is reported with the type of an open reader; to take it on, call
 * device_close and device_init, then device_setCurrentDevice, and register the callbacks again.
 * Some cancels pause before their command (device_cancelTransaction, ctls_cancelTransaction,
 * emv_cancelTransaction, msr_cancelMSRSwipe on a Tessoly, pin_cancelPINEntry): one whose reader is
 * removed, or whose link is closed, during that pause sends nothing to the reader that is open by
 * then, and all but msr_cancelMSRSwipe return 10 (pin_cancelPINEntry on a Halvard Pro or an RK pad
 * 1 when no reader is open by then). After a removal the arrival sends that cancel in its place,
 * once, as it does for the work that the removal interrupted; a close sends the reader's stop in
 * its place (device_close). */
NVK_API void winCallback(int arrived);

/** Cancels the card and PIN work that a removal interrupted, and a card read or chip transaction
 * that a close cut short. winCallback does this by itself. An application that reopens the link
 * with device_init after a removal calls it to tell the reader, also when it has passed no plug
 * event on and closed the link itself.
 * From a callback that runs during a read it does nothing, and the read goes on. With no reader
 * open, as in the callback of a removal, it does nothing either, and the arrival cancels that work.
 */
NVK_API void hotplug_cancelTransactions(void);

/* ---- About a reader ---- */

/** The display name of a type; "Unknown Device" outside 1 to 43. */
NVK_API const char* getDeviceType(int type);

/** The framing family of a type: 1 UXA, 2 EJK, 0 ZRG. */
NVK_API int isUXA(int type);

/** Copies a type's short name into `dest` (12 characters) and returns it; null when it has none. */
NVK_API char* getDeviceName(int type, char* dest);

/** As getDeviceName for the reader last selected; VAQ2 readers give "VAQ2". */
NVK_API char* getCurrentDeviceName(char* dest);

/** Sets the type that getCurrentDeviceName and the plug-in loader go by. Selects no reader. */
NVK_API void setCurrentDeviceType(int type);

/** An open reader's product name (from the device list) or short name. Returns 1, or 0 when there
 * is no such reader or the name and its NUL do not fit. */
NVK_API int device_getDeviceName(int type, char* dest, int capacity);

/** An open reader's USB product id, generation and alternate-device code. Each returns 1, or 0 when
 * there is no such reader. */
NVK_API int device_getDevicePid(int type, int* pid);
NVK_API int device_getDeviceGen(int type, int* gen);
NVK_API int device_getDeviceAlt(int type, int* alt);

/** The generation and alternate-device code by which the current reader is treated. Selecting a
 * reader sets them from the device list. */
NVK_API int device_getCurrentGen(void);
NVK_API void device_setVAQGen(int gen);
NVK_API int device_getVAQAltDevice(void);
NVK_API void device_setVAQAltDevice(int alt);

/** 1 when the device list names that product id, else 0. */
NVK_API int isVAQ2Pid(int pid);

/* ---- Commands that have no function of their own ---- */

/** Sends a ZRG command of up to 4080 data bytes to a ZRG or EJK reader (10 on a UXA reader). `out`
 * gets the data of the reply and of its continuation frames; 146 when they do not fit, and 10 when
 * they go on for longer than the wait time of device_setSDKWaitTime, when a frame breaks off, or
 * when a frame says that more follow and none comes within a second. Once the command has been
 * sent, a result other than 0 leaves the length 0. */
NVK_API int device_SendDataCommandVAQ(int cmd, int sub, const uint8_t* data, int dataLen,
                                      uint8_t* out, int* outLen);

/** On a UXA or EJK reader, and in RK9 pass-through, sends `cmd` (up to 1027 bytes) as a UXA frame
 * without `data`; `out` gets the reply from its ACK or NAK on. On a ZRG reader `cmd` is the command
 * and sub-command (2 for another length) and `out` gets the reply's data. */
NVK_API int device_SendDataCommand(const uint8_t* cmd, int cmdLen, const uint8_t* data, int dataLen,
                                   uint8_t* out, int* outLen);

/** Sends `cmd`, the data's length and `data` (each up to 255 bytes, else 22) to an EJK reader.
 * `out` gets the raw reply; the result is 10 unless it begins with ACK. */
NVK_API int device_SendDataCommandEJK(const uint8_t* cmd, int cmdLen, const uint8_t* data,
                                      int dataLen, uint8_t* out, int* outLen);

/** Sends a ZRG command to a TZ9120 (2 on other readers); `out` gets the reply's data. A `timeoutMs`
 * above 0 replaces the command timeout. With `noResponse` 1 the outcome is discarded: result and
 * length are 0. */
NVK_API int device_sendRiziDuviandP2_ext(int cmd, int sub, const uint8_t* data, int dataLen,
                                         uint8_t* out, int* outLen, int timeoutMs, int noResponse);

/** The same, but also understands a reply that begins with ACK or NAK: `out` gets what follows,
 * and the result is 0 after ACK, and after NAK its two-byte code (high byte first), or 10 when it
 * has none. */
NVK_API int device_sendRiziDuviandP3_ext(int cmd, int sub, const uint8_t* data, int dataLen,
                                         uint8_t* out, int* outLen, int timeoutMs, int noResponse);

NVK_END_DECLS

#endif

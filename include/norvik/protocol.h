/* The reader protocol below the operations: HID reports, frames and exchanges. Applications
 * seldom need it; these functions test no busy flag and no reader type.
 *
 *   ZRG frame  "Quorvane2" 00, command, sub-command or status, length (2, high first), data, CRC
 *   UXA frame  02, length (2, low first), data, XOR, sum, 03
 *   EJK frame  02, data, 03, LRC
 */
#ifndef NORVIK_PROTOCOL_H
#define NORVIK_PROTOCOL_H

#include "api.h"

NVK_BEGIN_DECLS

/* ---- Check values ---- */

/** CRC-16/CCITT-FALSE, and its low and high byte. */
NVK_API uint16_t CalculateCRC(const uint8_t* data, int length);
NVK_API uint8_t crc_l(const uint8_t* data, int length);
NVK_API uint8_t crc_h(const uint8_t* data, int length);

/** The XOR of the bytes, without the ACK of a reply 06 02 ... 03; 0xFF when there are none. */
NVK_API uint8_t CalculateLRC(const uint8_t* data, int length);

/** The index of the last byte that is not zero, or -1. */
NVK_API int getLastNon0_index(const uint8_t* data, int length);

/* ---- Frames ---- */

/** Build a ZRG frame of protocol 1, 2 or 3 (up to 4082 data bytes). When it does not fit, or an
 * argument is bad, `out` and `outLen` stay as they are. */
NVK_API void grsiP1Command(uint8_t cmd, uint8_t sub, uint8_t d1, uint8_t d2, uint8_t* out,
                           int* outLen);
NVK_API void grsiP2Command(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                           int* outLen);
NVK_API void grsiP3Command(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                           int* outLen);

/** The command frame and the firmware frame last built or sent. Any exchange overwrites them. The
 * frame of device_verifyBackdoorKey() and of device_loadDataEncryptionKey() holds a secret: it is
 * cleared, with a length of 0, once its exchange is over. */
NVK_API extern uint8_t s_cmd[4096];
NVK_API extern int s_cmd_Len;
NVK_API extern uint8_t s_fwcmd[10000];
NVK_API extern int s_fwcmd_Len;

/** Build a frame in s_cmd (GetUXAPackge_forFWStr: in s_fwcmd). Return 0, 4 for no data or a text
 * that is not hexadecimal, or 22 for more bytes than the limit. A last odd digit is ignored. */
NVK_API int GetUXAPackge_forStr(const char* hex);                 /**< 2049 bytes. */
NVK_API int GetUXAPackge_forHex(const uint8_t* data, int length); /**< 1027 bytes. */
NVK_API int GetUXAPackge_forFWStr(const char* hex);               /**< 5001 bytes. */
NVK_API int GetEJKPackge_forStr(const char* hex);                 /**< 513 bytes. */

/** Takes the data out of a UXA frame. Returns 0, 2 for a malformed frame, or 22. */
NVK_API int CheckAndPeel_UXAPackge(const uint8_t* frame, int frameLen, uint8_t* out, int* outLen);

/** Takes command, status, length and data out of a ZRG frame. Returns 0, 2 for less than 15 bytes,
 * 146, or 10 when the frame is shorter than it announces. */
NVK_API int CheckAndPeel_ZRGPackge_WithCmd(const uint8_t* frame, int frameLen, uint8_t* out,
                                           int* outLen);

/* ---- Exchanges with the current reader ----
 * One runs at a time. While a chip transaction holds the link they give 8 (ZRG frames: 150). */

/** Read flags: what a ZRG wait drops when it meets it. */
enum {
  NVK_READ_DROP_DISPLAY = 1,    /**< Display requests and raw display frames. */
  NVK_READ_DROP_PIN_RESULTS = 2 /**< Frames 62-01. */
};

/** Sends a UXA frame; `out` gets the reply from its ACK or NAK on. 10 when none comes. */
NVK_API int DoUXACMD_str(const char* hex, uint8_t* out, int* outLen);

/** The same for a firmware frame, waiting up to 60 s; 2 when no reply comes. */
NVK_API int DoFWCMD_str(const char* hex, uint8_t* out, int* outLen);

/** Sends an EJK frame; `out` gets the raw reply. */
NVK_API int DoEJKCMD_str(const char* hex, uint8_t* out, int* outLen);

/** Sends a ZRG command, up to three times while the reader reports a bad CRC; with `cmd` and `sub`
 * 0, `data` is the whole frame. `out` gets the reply frame, the first that names the command or
 * a 62-01 that the flags do not drop, which is empty when none came in time. Returns 0, 10, or 13
 * when the data or the reply do not fit. */
NVK_API int DoZRGCMD_str(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                         int* outLen, int flags);

/** The same in protocol 1 and protocol 3, sent once. */
NVK_API int DoZRGP1CMD_str(uint8_t cmd, uint8_t sub, uint8_t d1, uint8_t d2, uint8_t* out,
                           int* outLen, int flags);
NVK_API int DoZRGP3CMD_str(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                           int* outLen, int flags);

/** Sends up to 4096 bytes as they are (13 for more); `out` holds 1024 bytes and gets the reply:
 * when the bytes are a ZRG frame, the first frame that names its command, or a 62-01. */
NVK_API int DoDirectZRGCMD_str(const char* hex, uint8_t* out, int* outLen);

/** DoZRGCMD_str with the auto-poll thread kept aside, after `delayMs` when that is above 0. Returns
 * the reply's status, or 10 when it has none. After status 99, and with `keep`, the auto-poll
 * thread stays aside until the next command has ended. */
NVK_API int sendZRGCommand(uint8_t cmd, uint8_t sub, const uint8_t* data, int dataLen, uint8_t* out,
                           int* outLen, int flags, int ignored, int delayMs, int keep);

/** Waits until the auto-poll thread is between two reads. */
NVK_API void waitForPolling(void);

/** UXA commands that return 0 for ACK, the reader's code for NAK, and 2 for any other reply. `out`
 * gets what follows the ACK; DoCMD_data_back_OKdata needs room for one byte more, and also stores a
 * NAK's two bytes. */
NVK_API int DoCMD_str_noback(const char* hex);
NVK_API int DoCMD_str_back_OKdata(const char* hex, uint8_t* out, int* outLen);
NVK_API int DoCMD_data_noback(const uint8_t* data, int length);
NVK_API int DoCMD_data_back_OKdata(const uint8_t* data, int length, uint8_t* out, int* outLen);

/** Writes a UXA frame and reads no reply, also during a chip transaction. */
NVK_API int DoCMD_data_justSend(const uint8_t* data, int length);

/** Reads one frame, padded to whole reports, without sending; the length is 0 when none came. */
NVK_API int DoCMD_data_justRead(uint8_t* out, int* outLen, int timeoutMs);

/* ---- USB ----
 * These take no turn among the exchanges: use them on a reader that nothing else is using. A read
 * goes on past its timeout for a frame that is still arriving, but never for more than a second
 * from that frame's first report. */

/** An open reader with its reply timeout. There are 32 slots. */
typedef struct UsbSlot UsbSlot;

/** Starts the HID layer and lists the product ids of up to 32 readers. Returns 1, or 0. */
NVK_API int InitUsbLib(int* productIds, int* count);
NVK_API void ExitUsbLib(void);

/** Opens a reader into a free slot. Returns 1, or 0. */
NVK_API int OpenUsb(int vendorId, int productId, UsbSlot** slot);
NVK_API void CloseUsb(UsbSlot* slot);

/** The first free slot, or null. */
NVK_API UsbSlot* list_get_slot(void);

/** Set a slot's reply timeout, and put it back to the command timeout. */
NVK_API void SetReadTimeoutInterval(UsbSlot* slot, int timeoutMs);
NVK_API void ResetReadTimeoutInterval(UsbSlot* slot);

/** Writes a frame in the reports of the current reader's family. Returns the size of the last
 * report, or -1 as soon as one fails. */
NVK_API int WriteUsb(UsbSlot* slot, const uint8_t* frame, int length);

/** The same with marker 2 on every report but the last, which has 1. */
NVK_API int WriteZRGUsb(UsbSlot* slot, const uint8_t* frame, int length);

/** Writes nothing and returns 0. */
NVK_API int WriteKBUsb(UsbSlot* slot, const uint8_t* frame, int length);

/** Read one reply, padded to whole reports. Return a positive number, or 0 when none came or it did
 * not fit; then the length tells how long the reply was, and may pass the capacity. ReadUXAUsb
 * hands card events to the EMV callback and reads on. */
NVK_API int ReadUXAUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs);
NVK_API int ReadEJKUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs);

/** Reads one ZRG reply and hands the reader's own notices to their callbacks meanwhile. Bits 8 to
 * 15 of `flags` name the only command whose reply counts. Returns more than 1 for a reply, 1 at the
 * timeout, 0 after a cancel or a close, and -1 when the reply does not fit, or broke off inside its
 * reports (the length is then 0). Each frame of a set of reports goes where it would alone; what
 * comes behind the reply that could be a reply too is left for the next read of the link. */
NVK_API int ReadZRGUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs, int flags);

/** Reads one frame of any kind, but gives way to a command: at once, unless a frame has begun to
 * arrive, which it reads to its end first, for a quarter of a second at most, and drops when it
 * has not ended by then. Returns 1 at the timeout. A frame longer than the capacity ends the read
 * with a positive number and the length past it. What follows the frame in the same reports is
 * left for the next read of the link. A frame that broke off inside its reports, or that the
 * timeout cut off, is dropped whole, its end too when that comes. */
NVK_API int ReadDataUsb(UsbSlot* slot, uint8_t* out, int* outLen, int timeoutMs);

/** Write a frame and read its reply. Return -1 when the write fails, else the read's result, and
 * the length as that read leaves it. */
NVK_API int DoUXACmdUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen);
NVK_API int DoEJKCmdUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen);
NVK_API int DoFWCmdUXAUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out,
                          int* outLen);
NVK_API int DoZRGCmdUsb(UsbSlot* slot, const uint8_t* frame, int length, uint8_t* out, int* outLen,
                        int flags);

NVK_END_DECLS

#endif

/* A reader's files, its audio player and its log.
 *
 * On a reader that it does not serve an operation returns 2. A name or path is what comes before
 * its first NUL within its length, or the whole length when it has none; its limits count those
 * characters, and one outside them is refused, with 5 unless it says otherwise, and sends nothing.
 * A reply that the reader sends in several frames ends, whatever it sends, after the wait time of
 * device_setSDKWaitTime at the latest, with 10. */
#ifndef NORVIK_FILES_H
#define NORVIK_FILES_H

#include "api.h"

NVK_BEGIN_DECLS

/** With 1, device_transferFile, device_deleteFile and device_queryFile address the reader's SD
 * card; with anything else, as at first, its own store. */
NVK_API void device_toSDCard(int enable);

/** The free bytes of a TZ9120's store, and the second figure that it reports with them. */
NVK_API int device_getDriveFreeSpace(int* freeSpace, int* secondFigure);

/** Lists a directory of a TZ9120 or a VAQ2 reader; `path` may be null with a length of 0. `option`
 * (0 or 1) goes to the reader, and `onSDCard` is 0 or 1. An empty listing reads "{EMPTY}". That and
 * a TZ9120's listing get a closing NUL; a VAQ2 reader's does not. 146 as soon as the listing would
 * not fit. */
NVK_API int device_listDirectory(const char* path, int pathLen, int option, int onSDCard,
                                 char* listing, int* listingLen);

/** Creates a directory on a TZ9120. */
NVK_API int device_createDirectory(const char* path, int pathLen);

/** Deletes a directory of a TZ9120 or a VAQ2 reader; `path` may be null with a length of 0. */
NVK_API int device_deleteDirectory(const char* path, int pathLen);

/** Stores a file that is not empty under a name of 1 to 127 characters. A TZ9120 takes up to
 * 461,000 bytes (153 when it lacks the space). A VAQ2 reader takes up to 65,536, or any size on its
 * SD card or when it is of generation 3. Returns 10 when a block is not answered. */
NVK_API int device_transferFile(const char* name, int nameLen, const uint8_t* data, int dataLen);

/** Deletes a file of a TZ9120 or a VAQ2 reader. */
NVK_API int device_deleteFile(const char* name, int nameLen);

/** Asks a TZ7190 about a file; the directory has 0 to 32 characters, the name 1 to 32. When
 * `*exists` is 1, `info` gets the reader's six bytes about it and `text` its text with a closing
 * NUL; else both lengths are 0. */
NVK_API int device_queryFile(const char* directory, int directoryLen, const char* name, int nameLen,
                             int* exists, uint8_t* info, int* infoLen, char* text, int* textLen);

/** Reads `length` bytes from `offset` (each 0 to 99,999,999) of a file on a TZ7190's SD card; the
 * names are as for device_queryFile. When the reader answers a block with no data, or refuses a
 * block after the first, as at the end of the file, the result is 0 with the bytes read so far. 10,
 * with the length 0, when a block is not answered in full; 151 during a card read; 146 as soon as
 * the bytes would not fit, or a block brings more than the count that the reader announced for it.
 */
NVK_API int device_readFileFromSD(const char* directory, int directoryLen, const char* name,
                                  int nameLen, int offset, int length, uint8_t* data, int* dataLen);

/* ---- The audio player of VAQ2 readers ---- */

/** Plays a file of the reader's, once (`loop` 0) or until it is stopped (1). */
NVK_API int device_playAudio(const char* name, int nameLen, int loop);
NVK_API int device_stopAudio(void);

/** The volume, 0 to 20. */
NVK_API int device_getAudioVolume(uint8_t* volume);
NVK_API int device_setAudioVolume(uint8_t volume);

/* ---- Diagnostics ---- */

/** Names the host file for a reader's crash dump, at first "coreDump.txt". Needs no reader. Returns
 * 0, or 10 unless the name has 1 to 99 characters. A name that is
 * taken by a symbolic link or by anything but a regular file gets no dump. A dump that goes on for
 * longer than the wait time of device_setSDKWaitTime is saved up to there and reported as usual. */
NVK_API int device_setCoreDumpLogFile(const char* name, int nameLen);

/** Appends the log of a VAQ2 reader (23 / 2 on others) to a host file, which gets mode 0600 and
 * must be a regular file, not a symbolic link. Returns 10 when that cannot be written or a frame
 * broke off, and 99 when the reader fell silent before the end. What came before a failure stays in
 * the file. */
NVK_API int device_outputLog(const char* name, int nameLen);

NVK_END_DECLS

#endif

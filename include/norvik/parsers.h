/* The parsers behind the records that the callbacks get, for data that the application has read
 * itself. None talks to a reader or reports an error: a field that the data do not carry keeps its
 * cleared value. Any bytes are safe. A track that breaks off is cut to the bytes that are there,
 * and a KSN, hash or serial number that breaks off is left out. */
#ifndef NORVIK_PARSERS_H
#define NORVIK_PARSERS_H

#include "api.h"
#include "card_data.h"
#include "emv.h"

NVK_BEGIN_DECLS

/** Zeroes the whole record and sets `presenceBit6State` to -1. Call it before each parse. */
NVK_API void resetMSRData(CardData* record);

/** Parses the card data of a reply, in the layouts of the current reader. The data themselves go
 * into `rawBytes`.
 *
 * ZRG readers send a flags byte and a TLV stream. Encrypted data fill the three lists, tracks 1 and
 * 2 from FFEE13 and FFEE14, and with a clear or masked track the KSN from FFEE12 (TZ9120: DFEF17,
 * DFEF18 and DFEF12). Other data are parsed only when they hold a swipe record in DFEE23; the other
 * plain items then also go into `tlvData`, as far as they fit 1,023 bytes.
 *
 * On the other readers the first byte tells: 00 a stream with DFEE23, 01 a stream, 02 a record for
 * parseEMVFormat1(), 60 a swipe record of fixed layout. */
NVK_API void parseEnhancedMSRData(const uint8_t* data, int length, CardData* record);

/** Parses a bare swipe record of up to 2,048 bytes: an enhanced one, or a clear one (06). */
NVK_API void parseMSRData(const uint8_t* data, int length, CardData* record);

/** Parses a swipe record behind 02 and two length bytes. While a Tessoly or the Tindral II on USB
 * is current, that is a record for parseMSRData() with three more bytes after it. */
NVK_API void parseEMVFormat1(const uint8_t* data, int length, CardData* record);

/** Parses a raw contactless frame of burst mode, with its two check bytes: TLV items, track text,
 * or tracks with lengths. Returns 1, or 0 when it is none of them, breaks off or has more than
 * 4,096 bytes. The tracks end in NUL. */
NVK_API int processCTLSData(const uint8_t* data, int length, CardData* record);

/** Zeroes three lists and sorts a reader's TLV stream into them by the marks on its length bytes.
 * Each count is the list's capacity going in and the number of its items coming out.
 *
 * Templates E0 to EF are opened and 00 bytes between items skipped. Left out are empty items, tag
 * C2, items too large for a TLVEntry and those for which a list has no room. */
NVK_API void processTLV(const uint8_t* data, int length, TLVEntry* plain, int* plainCount,
                        TLVEntry* masked, int* maskedCount, TLVEntry* encrypted,
                        int* encryptedCount);

/** Sorts the items of an EMV result into the record's `plainTlv`, `maskedTlv` and `encryptedTlv`,
 * and decodes DFEE25 and DFEE26 into its result fields. Marked length bytes become 81 or 82, in
 * `items` too. An item for which its stream has no room is left out; one with a four-byte tag or
 * an unknown form of length ends the parse.
 *
 * Returns bit 0 set when there was a DFEE25, and the first byte of DFEE26 in bits 8 to 15. */
NVK_API uint32_t TLV_ParseTags(uint8_t* items, int length, EMVTransactionData* record);

/** The `cardType` for a swipe record's code: 1 for 81, 3 to 7 for 83 to 87, 8 to 14 for 91 to 97,
 * 15 for 90, 16 for C0, else 0. */
NVK_API int getCardType(uint8_t code);

/** The `applicationType` for a contactless frame's code: the code for 1 to 15, 17 and 20, else 0.
 */
NVK_API int getApplicationType(uint8_t code);

/** The length rounded up to a multiple of 8, or of 16 when `shortBlocks` is 0. */
NVK_API int getEncryptedTrackDataLength(int shortBlocks, int length);

/** A thread body: parses `_msrLen` bytes as parseEnhancedMSRData() does, hands them to the
 * card-data callbacks as CARD_EVENT_DATA, and gives `swipe` to free(). It needs a stack of 6 MiB.
 * Returns null. The library's own deliveries carry their length with them. `_msrLen` is set by
 * emv_startTransaction() on a VAQ2 reader: to the length of the swipe that answered the start, or
 * to 0 when the start returned 99 and the card is awaited. */
NVK_API void* threadProcessMSRData(void* swipe);
NVK_API extern int _msrLen;

/** Reduces a ZRG frame, or the 64-byte reports that carried it, to its data, in place. The rest of
 * the buffer is zeroed. */
NVK_API void getData(uint8_t* buffer, int* length);

/** Copies the identity text out of a Halvard Pro's device information, with a NUL. `capacity`
 * becomes -1 when the text breaks off or does not fit, and else stays as it is. Nothing happens for
 * a reply that ends before the text's item. */
NVK_API void processHalvardGUID(const uint8_t* reply, int replyLen, char* text, int* capacity);

/** Prints the bytes as a line of text or of hexadecimal digits; "No data" when there are none. */
NVK_API void printData(const uint8_t* data, int length, int isText);

NVK_END_DECLS

#endif

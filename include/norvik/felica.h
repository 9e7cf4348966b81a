/* FeliCa cards (JIS X 6319-4) on VAQ2 readers. On any other reader these return 2.
 *
 * A service list has two bytes for each of 1 to 255 services, a block list two or three bytes for
 * each block. `out` gets the data of the reader's reply. */
#ifndef NORVIK_FELICA_H
#define NORVIK_FELICA_H

#include "api.h"

NVK_BEGIN_DECLS

#define NVK_FELICA_BLOCK_SIZE 16

/** Polls for a card. `poll` is two bytes: FF, and the seconds that the reader may take; the call
 * waits a second longer for its answer (10 after that). */
NVK_API int felica_poll(const uint8_t* poll, int pollLen, uint8_t* out, int* outLen);

/** Reads 1 to 4 blocks without encryption. */
NVK_API int felica_read(const uint8_t* services, int servicesLen, int blockCount,
                        const uint8_t* blocks, int blocksLen, uint8_t* out, int* outLen);

/** Writes 1 to 255 blocks without encryption, 16 bytes of `data` each; 13 when the command would
 * have more than 4080 bytes. */
NVK_API int felica_write(const uint8_t* services, int servicesLen, int blockCount,
                         const uint8_t* blocks, int blocksLen, const uint8_t* data, int dataLen,
                         uint8_t* out, int* outLen);

/** Asks whether the card has the listed nodes: up to 255, of two bytes each. */
NVK_API int felica_requestService(const uint8_t* nodes, int nodesLen, uint8_t* out, int* outLen);

/** Runs the MAC authentication with 16 bytes of `data`. */
NVK_API int felica_authentication(const uint8_t* data, int dataLen);

/** Read 1 to 3 blocks, and write the 16 bytes of one, with a MAC. */
NVK_API int felica_readWithMac(int blockCount, const uint8_t* blocks, int blocksLen, uint8_t* out,
                               int* outLen);
NVK_API int felica_writeWithMac(uint8_t block, const uint8_t* data, int dataLen);

/** Passes a command of 1 to 255 bytes to the card. */
NVK_API int felica_SendCommand(const uint8_t* command, int commandLen, uint8_t* out, int* outLen);

NVK_END_DECLS

#endif

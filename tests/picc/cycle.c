/* Polls for a card and selects its payment directory, as an application on the device would. */
#define _POSIX_C_SOURCE 200809L
#include <PICC.h>
#include <semaphore.h>
#include <stdio.h>

static sem_t pollOver;

static void onPollComplete(UInt32 event) {
  printf("%s\n", PICC_EventString(event));
  sem_post(&pollOver);
}

static void printBytes(const char* label, const UInt8* data, UInt32 length) {
  printf("%s", label);
  for (UInt32 i = 0; i < length; ++i) printf(" %02X", data[i]);
  printf("\n");
}

static Status readCard(PICC_Client* client) {
  PICCD_PollInfo card;
  UInt8 bytes[64] = {0x00, 0xA4, 0x04, 0x00, 0x00};
  /* The command takes 5 of the 64 bytes. The exchange puts the answer into the same buffer, so
     length is then the answer's. */
  Buffer apdu = {bytes, 5, sizeof bytes};

  Status status = PICC_StartPolling(client, 30, onPollComplete);
  if (status != 0) return status;
  /* The result is fetched only after the callback has posted. A post that comes before this wait
     is not lost, because the semaphore counts it. */
  sem_wait(&pollOver);

  status = PICC_GetPollResult(client, &card);
  if (status != 0) return status;
  printBytes("card", card.cardId, card.cardIdLen);

  status = PICC_ApduExchange(client, &apdu);
  if (status == 0) printBytes("answer", apdu.data, apdu.length);
  return status;
}

int main(void) {
  PICC_Client* client;
  sem_init(&pollOver, 0, 0);
  Status status = PICC_New(&client);
  if (status == 0) status = readCard(client);
  /* PICC_New sets the client to null when it fails, so this call is reached with a defined pointer
     on both paths. */
  PICC_Free(client);
  printf("%s\n", PICC_Status_String(status));
  return status != 0;
}

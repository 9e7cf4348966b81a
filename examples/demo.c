/* A till's day in brief: a tap, a swipe, a PIN, a chip sale, and a sale approved by a gateway.
 *
 *     demo [CA_FOLDER]
 *
 * It uses the public interface only and runs with a real reader as with the simulated one. The
 * gateway's address comes from the environment; see the README. */
#define _POSIX_C_SOURCE 200809L
#include <NorvikSDK.h>
#include <semaphore.h>
#include <stdio.h>
#include <string.h>

enum { TIMEOUT_SECONDS = 30, PURCHASE = 0, MESSAGE_BY_ID = 0x80 };

/* The reader's verdicts at the end of a chip sale. Every other result, a cancellation or a swipe
 * in place of the chip among them, ends the sale unpaid. */
enum { APPROVED_OFFLINE = 0x00, DECLINED_OFFLINE = 0x01, APPROVED = 0x02, DECLINED = 0x03 };

/* Callbacks run on the library's threads; this is how they tell the main thread. A step ends
 * once: whatever its callbacks report after that is only shown. */
static sem_t finished, pending;
static int succeeded;

static void finish(int success) {
  if (sem_trywait(&pending) != 0) return;
  succeeded = success;
  sem_post(&finished);
}

static void printHex(const char* label, const uint8_t* data, int length) {
  printf("  %s ", label);
  for (int i = 0; i < length; ++i) printf("%02X", data[i]);
  printf("\n");
}

/* Whether the card data that end the current step are what it asked for. A chip sale may be
 * answered by a swipe, which pays nothing here. */
static int wantsCardData;

static void onCard(int event, CardData* card) {
  /* Status A0 only says that the reader is at work. */
  if (event == CARD_EVENT_READER_STATUS && card->readerStatus == 0xA0) return;
  if (event == CARD_EVENT_DATA) printf("  card %.*s\n", card->track2Len, (char*)card->track2);
  if (event == CARD_EVENT_DATA && !wantsCardData) {
    printf("  not paid: a swipe came in place of the chip\n");
  }
  finish(event == CARD_EVENT_DATA && wantsCardData);
}

static void onPin(int event, PINData* pin) {
  if (event == PIN_EVENT_KEY) return;
  if (event == PIN_EVENT_DATA) printHex("encrypted PIN block", pin->PINBlock, pin->PINBlockLength);
  finish(event == PIN_EVENT_DATA);
}

static void showPrompt(int readerType, int event, const uint8_t* data, int length,
                       EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  (void)readerType, (void)data, (void)length, (void)result;
  if (event == EMV_EVENT_REQUEST && request->message[0] == MESSAGE_BY_ID) {
    printf("  reader: %s\n", getDisplayMessage("EN", request->message[1]));
  } else if (event == EMV_EVENT_ERROR) {
    printf("  error: %s\n", getResponseString((unsigned)code));
    finish(0);
  }
}

/* Prints the reader's verdict on a chip sale; 1 when it approved. */
static int reportVerdict(int verdict) {
  const int approved = verdict == APPROVED || verdict == APPROVED_OFFLINE;
  const int declined = verdict == DECLINED || verdict == DECLINED_OFFLINE;
  printf("  result code 0x%02X: %s\n", (unsigned)verdict,
         approved   ? "APPROVED"
         : declined ? "DECLINED"
                    : "FAILED");
  return approved;
}

/* Takes each step by hand. A till would ask its acquirer where this one answers "00". */
static void onChip(int readerType, int event, const uint8_t* data, int length,
                   EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  static const uint8_t approval[] = {'0', '0'};
  if (event != EMV_EVENT_RESULT) {
    showPrompt(readerType, event, data, length, result, request, code);
  } else if (result->resultCode == EMV_RESULT_AUTHENTICATE) {
    printf("  authenticating\n");
    if (emv_authenticateTransaction(NULL, 0) != 0) finish(0);
  } else if (result->resultCode == EMV_RESULT_GO_ONLINE) {
    printf("  completing\n");
    if (emv_completeTransaction(0, approval, 2, NULL, 0, NULL, 0, NULL, 0) != 0) finish(0);
  } else {
    finish(reportVerdict(result->resultCode));
  }
}

/* During a gateway sale a chip's result reaches this callback only when nothing goes to the
 * gateway, which then never answers: the sale ends unpaid, even on an offline approval. After the
 * answer a VAQ2 reader finishes its transaction here too. */
static void onGatewayChip(int readerType, int event, const uint8_t* data, int length,
                          EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  if (event == EMV_EVENT_RESULT && result != NULL) {
    reportVerdict(result->resultCode);
    finish(0);
  } else {
    showPrompt(readerType, event, data, length, result, request, code);
  }
}

static void onAnswer(const char* text, int code, int reserved) {
  const int approved = code == GATEWAY_RESULT_HANDLED && strstr(text, ">Approved<") != NULL;
  (void)reserved;
  printf("%s\n  %s\n", text != NULL ? text : "", approved ? "APPROVED" : "NOT APPROVED");
  finish(approved);
}

static int startTap(void) {
  wantsCardData = 1;
  return ctls_startTransaction(4.20, 0, PURCHASE, TIMEOUT_SECONDS, NULL, 0);
}

static int startSwipe(void) {
  wantsCardData = 1;
  return msr_startMSRSwipe(TIMEOUT_SECONDS);
}

static int startPin(void) {
  static const unsigned char pan[] = "4761739001010010";
  return pin_capturePin(TIMEOUT_SECONDS, 0x01, pan, 16, 4, 12, "Enter PIN", 9);
}

static int startChipSale(void) {
  wantsCardData = 0;
  emv_registerCallBk(onChip);
  const int code = emv_startTransaction(12.50, 0, 2, PURCHASE, TIMEOUT_SECONDS, NULL, 0, 1);
  return code == ZRG_STATUS_MORE_FRAMES ? 0 : code;
}

static int startGatewaySale(void) {
  /* The library uses the record until it has answered. */
  static WorldPayData sale = {.TransactionType = GATEWAY_SALE,
                              .TestMode = 1,
                              .ReaderTimeout = TIMEOUT_SECONDS,
                              .TransactionAmount = "19.99",
                              .AccountID = "1001",
                              .AcceptorID = "3003",
                              .AccountToken = "DEMO"};
  emv_registerCallBk(onGatewayChip);
  return executeTransaction(&sale, onAnswer, GATEWAY_MODE_ANSWER);
}

/* Work counts as running until its callback has returned, which may be just after it has told us.
 */
static int isBusy(int code) {
  return code == SDK_RESULT_MSR_BUSY || code == ZRG_STATUS_MSR_BUSY ||
         code == ZRG_STATUS_PIN_BUSY || code == ZRG_STATUS_CTLS_BUSY;
}

static int run(const char* title, int (*start)(void)) {
  printf("%s\n", title);
  sem_post(&pending);
  int code = start();
  for (int tries = 0; isBusy(code) && tries < 100; ++tries) {
    mssleep(10);
    code = start();
  }
  if (code != 0) {
    sem_trywait(&pending);
    printf("  not started: code %d\n", code);
    return 0;
  }
  sem_wait(&finished);
  return succeeded;
}

int main(int argc, char** argv) {
  char version[128] = "";
  sem_init(&finished, 0, 0);
  sem_init(&pending, 0, 0);
  if (argc > 1) comm_setCAPath(argv[1]);

  if (device_init() != 0) {
    fprintf(stderr, "No reader found\n");
    return 1;
  }
  device_setCurrentDevice(device_getCurrentDeviceType());
  device_getFirmwareVersion(version);
  printf("Reader: %s, firmware \"%s\"\n", getDeviceType(device_getCurrentDeviceType()), version);
  msr_registerCallBkp(onCard);
  pin_registerCallBk(onPin);

  int allWell = run("Tap a card: 4.20", startTap);
  allWell &= run("Swipe a card", startSwipe);
  allWell &= run("Enter a PIN", startPin);
  allWell &= run("Insert a card: 12.50", startChipSale);
  allWell &= run("Insert a card: 19.99, through the gateway", startGatewaySale);
  device_close();
  return !allWell;
}

// A till that sells for as long as it is told, on a reader of each family in turn and through a
// stand-in gateway, while its readers and the network misbehave. scripts/soak runs it on the shared
// library as it ships, in real time:
//
//     NVK_SOAK_MINUTES=2 NVK_SOAK_SEED=7 till_soak
//
// Each sale marks its card: a track, a PIN block or an amount that carries the sale's number. The
// soak fails on a card at another sale, a sale with two final outcomes, or none where one is owed,
// a request that the gateway is sent twice, a call that takes longer than its header says, and
// threads or open files that are left over. A seed repeats a run's choices; NVK_SOAK_LOG=1 prints
// the library's log and frames with it.

#include <malloc.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "simulator/bus.h"
#include "tests/harness/server.h"
#include "tests/harness/till.h"
#include "tests/integration/library_workers.h"

namespace nvk::test {
namespace {

using namespace sim;

/// What the scheduler of a busy machine may add to a call, beyond its header's figure.
constexpr Millis kSchedulingAllowance = 100ms;

/// A call whose header gives no figure: its time is shown, and holds it to nothing.
constexpr Millis kNoFigure = 0ms;
/// The cancels of a read, "up to 400 ms while a read runs".
constexpr Millis kReadCancelLimit = 400ms;
/// emv_cancelTransaction during a chip sale: "up to 400 ms" on a ZRG kernel reader or a TZ9120,
/// "up to 1.4 s" on a UXA kernel reader and "up to 750 ms" on a Halvard Pro, whatever they send.
constexpr Millis kChipCancelLimit = 400ms;
constexpr Millis kUxaChipCancelLimit = 1400ms;
constexpr Millis kHalvardChipCancelLimit = 750ms;
/// pin_cancelPINEntry, "about 350 ms", and on a VAQ2 "up to 1 s more" for the pad's answer to the
/// prompt.
constexpr Millis kPinCancelLimit = 1350ms;
/// A post "may take 20 seconds".
constexpr Millis kPostLimit = 20s;

/// The time that a sale is given for its final outcome, beyond which none is taken to have come.
constexpr Millis kOutcomeWait = 15s;
/// How long the till gives a read whose reply broke off before it cancels the read.
constexpr Millis kCutReplyWait = 3s;
constexpr Millis kGatewayOutcomeWait = 45s;
/// After an outcome the till listens this long for a second one before the next sale.
constexpr Millis kLongestQuiet = 300ms;
/// The latest that a reader which has been told to stop still sends the ended read's card: the
/// library drops it for 300 ms after the stop's answer, and a scheduler may be late to read that.
constexpr Millis kLateAfterStop = 250ms;
/// Plug events closer together than this count as one.
constexpr Millis kPlugQuietTime = 400ms;

constexpr int kSalesPerShift = 12;

/// Past its minutes the soak finishes the sale under way, whose gateway may take its whole post
/// time on each try, and closes the link; scripts/soak stops it after that.
constexpr Millis kEndingMargin = 150s;
/// A run that has found this many faults stops: they are enough to work on.
constexpr int kMostFaults = 20;

const std::string kTessolyPoll = "7346510130";

// ---- Marks

/// Eleven characters, as the masked track of the played cards: ";4", eight digits, "?".
std::string trackOf(int sale) {
  char text[16];
  std::snprintf(text, sizeof text, ";4%08d?", sale % 100'000'000);
  return text;
}

int saleOfTrack(std::string_view track) {
  if (track.size() != 11 || !track.starts_with(";4") || !track.ends_with("?")) return -1;
  return std::atoi(std::string{track.substr(2, 8)}.c_str());
}

/// A ZRG reply's data with the sale's track; the TZ9120 has it under a tag of its own too.
std::string cardOf(int sale) {
  const std::string track = ascii(trackOf(sale));
  return "01 FFEE14 A1 0B" + track + "DFEF18 A1 0B" + track;
}

/// A Tessoly's stripe buffer with the sale's track 2.
std::string stripeOf(int sale) { return "00 01 00  00 0B 00  00 0000" + ascii(trackOf(sale)); }

/// The amount of a chip sale names it in its cents.
double amountOf(int sale) { return 1.0 + (sale % 100'000) / 100.0; }

int saleOfChipResult(const EMVTransactionData& result) {
  const std::string items =
      hex(result.rawBytes, std::clamp(result.rawBytesLen, 0, int{sizeof result.rawBytes}));
  const size_t at = items.find("9F0206");
  if (at == std::string::npos || at + 18 > items.size()) return -1;
  return std::atoi(items.substr(at + 6, 12).c_str()) - 100;
}

std::string pinBlockOf(int sale) {
  char block[24];
  std::snprintf(block, sizeof block, "00000000%08d", sale % 100'000'000);
  return block;
}

// ---- What the callbacks bring

enum class Source { kCard, kChip, kPin, kGateway };

struct Outcome {
  int sale;  ///< The sale under way when it came.
  Source source;
  int event;
  int mark;  ///< The sale whose card it carries; -1 when it carries none.
  bool final;
};

std::atomic<int> saleUnderWay{0};

void note(Source source, int event, int mark, bool final) {
  events<Outcome>().push({saleUnderWay, source, event, mark, final});
}

void onCard(int event, CardData* card) {
  const bool progress = event == CARD_EVENT_READER_STATUS && card->readerStatus == 0xA0;
  const std::string_view track{reinterpret_cast<const char*>(card->track2),
                               static_cast<size_t>(std::clamp(card->track2Len, 0, 80))};
  note(Source::kCard, event, saleOfTrack(track), !progress);
}

void onChip(int /*readerType*/, int event, const uint8_t* /*data*/, int /*length*/,
            EMVTransactionData* result, EMVCallbackRecord* request, int code) {
  const uint8_t approval[] = {'0', '0'};
  if (event == EMV_EVENT_REQUEST && request != nullptr &&
      request->callbackType == EMV_REQUEST_PIN) {
    emv_callbackResponsePIN(request, "1234");
  } else if (event == EMV_EVENT_ERROR) {
    note(Source::kChip, -code, -1, true);
  } else if (event == EMV_EVENT_RESULT && result != nullptr) {
    const int mark = saleOfChipResult(*result);
    // A step that is refused ends the sale, with its code negated.
    if (result->resultCode == EMV_RESULT_AUTHENTICATE) {
      if (const int refused = emv_authenticateTransaction(nullptr, 0)) {
        note(Source::kChip, -refused, mark, true);
      }
    } else if (result->resultCode == EMV_RESULT_GO_ONLINE) {
      if (const int refused =
              emv_completeTransaction(0, approval, 2, nullptr, 0, nullptr, 0, nullptr, 0)) {
        note(Source::kChip, -refused, mark, true);
      }
    } else {
      note(Source::kChip, result->resultCode, mark, true);
    }
  }
}

void onPin(int event, PINData* pin) {
  const std::string block = hex(pin->PINBlock, std::clamp(pin->PINBlockLength, 0, 16));
  const int mark = block.size() == 16 ? std::atoi(block.substr(8).c_str()) : -1;
  note(Source::kPin, event, mark, true);
}

void onGateway(const char* /*text*/, int code, int /*reserved*/) {
  note(Source::kGateway, code, saleUnderWay, true);
}

// ---- The run

enum class Kind { kTap, kSwipe, kUnified, kChip, kPin, kGatewaySale, kStoreAndForward };
enum class Fault { kNone, kLate, kDoubled, kCut, kJunk, kStalled, kReplugged, kShortWait };

const char* nameOf(Kind kind) {
  static const char* const names[] = {"tap", "swipe",        "unified",          "chip",
                                      "PIN", "gateway sale", "store and forward"};
  return names[static_cast<int>(kind)];
}

const char* nameOf(Fault fault) {
  static const char* const names[] = {"none", "late",    "doubled",   "cut",
                                      "junk", "stalled", "replugged", "short wait"};
  return names[static_cast<int>(fault)];
}

struct Family {
  const char* name;
  int type;
  ChipDialect dialect;
  std::vector<Kind> kinds;
  std::string cardRequest;    ///< The prefix of the start that a card answers.
  std::string cancelRequest;  ///< The prefix of a read's cancel.
};

const Family kFamilies[] = {
    {"TZ2140",
     NVK_DEVICE_TZ2140_USB,
     ChipDialect::kZrg,
     {Kind::kTap, Kind::kSwipe, Kind::kUnified, Kind::kChip, Kind::kGatewaySale,
      Kind::kStoreAndForward},
     "02-40",
     "05-01"},
    {"VAQ2",
     NVK_DEVICE_VAQ2,
     ChipDialect::kZrg,
     {Kind::kTap, Kind::kChip, Kind::kPin},
     "02-40",
     "05-01"},
    {"TZ9120",
     NVK_DEVICE_TZ9120,
     ChipDialect::kTz9120,
     {Kind::kUnified, Kind::kTap},
     "02-05",
     "05-01"},
    {"Tessoly",
     NVK_DEVICE_TESSOLY_HID,
     ChipDialect::kUxa,
     {Kind::kSwipe, Kind::kChip},
     kTessolyPoll,
     "7353011A0130"},
};

struct Call {
  Millis longest{0};
  Millis limit;
  long count = 0;
};

long entriesOf(const char* directory) {
  return std::distance(std::filesystem::directory_iterator{directory}, {});
}

/// The resident memory; under a sanitizer the heap's own figures say nothing.
long residentBytes() {
  long pages = 0;
  long resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

long heapBytesInUse() {
  const struct mallinfo2 heap = mallinfo2();
  return static_cast<long>(heap.uordblks + heap.hblkhd);
}

class Till : public WorkersAwaited {
 protected:
  void SetUp() override {
    const char* minutes = std::getenv("NVK_SOAK_MINUTES");
    const char* seed = std::getenv("NVK_SOAK_SEED");
    length_ = std::chrono::duration_cast<Millis>(
        std::chrono::duration<double, std::ratio<60>>{minutes ? std::atof(minutes) : 1.0});
    seed_ = seed && *seed ? static_cast<unsigned>(std::strtoul(seed, nullptr, 10))
                          : std::random_device{}();
    random_.seed(seed_);
    std::printf("soak: %.1f minutes, seed %u\n",
                std::chrono::duration<double, std::ratio<60>>{length_}.count(), seed_);
  }

  int pick(int below) { return std::uniform_int_distribution<int>{0, below - 1}(random_); }
  Millis between(Millis least, Millis most) {
    return Millis{std::uniform_int_distribution<long>{least.count(), most.count()}(random_)};
  }

  /// Runs a call and keeps its longest time against its limit.
  int timed(const char* name, Millis limit, const std::function<int()>& call) {
    const Deadline stopwatch{0ms};
    const int result = call();
    const Millis took = stopwatch.elapsed();
    Call& figures = calls_.try_emplace(name, Call{.limit = limit}).first->second;
    figures.longest = std::max(figures.longest, took);
    ++figures.count;
    if (limit != kNoFigure && took > limit + kSchedulingAllowance) {
      fault("%s took %lld ms, its limit is %lld ms", name, static_cast<long long>(took.count()),
            static_cast<long long>(limit.count()));
    }
    return result;
  }

  /// Writes down a fault with what it takes to see it again.
  [[gnu::format(printf, 2, 3)]] void fault(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    char what[300];
    std::vsnprintf(what, sizeof what, format, arguments);
    va_end(arguments);
    ADD_FAILURE() << what;
    std::printf("FAULT at sale %d (%s, %s, fault %s; seed %u): %s\n", sale_, family_->name,
                nameOf(kind_), nameOf(fault_), seed_, what);
    ++faults_;
  }

  /// Takes what the callbacks brought, until the sale's final outcome or for `quiet`.
  void collect(Millis wait, bool untilFinal) {
    for (const Deadline deadline{wait};;) {
      const Millis left = std::max(Millis{0}, wait - deadline.elapsed());
      const std::optional<Outcome> outcome = events<Outcome>().poll(left);
      if (!outcome) return;
      judge(*outcome);
      if (untilFinal && outcome->final && outcome->sale == sale_) return;
    }
  }

  void judge(const Outcome& outcome) {
    if (outcome.mark >= 0 && outcome.mark != outcome.sale) {
      const std::string& origin = sales_[outcome.mark];
      fault("the card of sale %d (%s) reached sale %d (%s), event %d", outcome.mark, origin.c_str(),
            outcome.sale, sales_[outcome.sale].c_str(), outcome.event);
    }
    if (!outcome.final) return;
    ++outcomes_[{outcome.source, outcome.event}];
    if (++finals_[outcome.sale] > 1) {
      fault("sale %d has a second final outcome, event %d", outcome.sale, outcome.event);
    }
  }

  /// Ends the sale under way and checks that it has had what it is owed.
  void settle(bool owesOutcome, Millis wait) {
    collect(wait, true);
    if (owesOutcome && finals_[sale_] == 0)
      fault("no outcome within %lld ms", static_cast<long long>(wait.count()));
    collect(between(0ms, kLongestQuiet), false);
  }

  void beginShift(const Family& family) {
    family_ = &family;
    sleepFor(kPlugQuietTime);
    reader_ = &connect(family.type);
    if (family.type != NVK_DEVICE_TZ9120) playChipCard(*reader_, family.dialect);
    reader_->on("60-14", {ok("00")});
    reader_->on("29-00", {ok(ascii("TZ2140 v1.00"))});
    // A start's answers are armed for it alone: one that did not go out leaves none behind.
    const Replies idle = speaksUxa() ? Replies{ack()} : Replies{};
    reader_->on(family.cardRequest,
                [this, idle](const Request&) { return disarm(armedCard_).value_or(idle); });
    reader_->on(family.cancelRequest, [this](const Request&) {
      return disarm(armedCancel_).value_or(Replies{acceptance()});
    });
    msr_registerCallBkp(onCard);
    emv_registerCallBk(onChip);
    pin_registerCallBk(onPin);
    device_setSDKWaitTime(300);
  }

  /// A card reply of the fault's kind.
  Replies cardReplies(const Reply& card) {
    switch (fault_) {
      case Fault::kLate: return {card.after(between(200ms, 1500ms))};
      case Fault::kDoubled: return {card, card};
      case Fault::kCut: {
        Reply cut = card;
        cut.frame = [whole = card.frame](const Request& request) {
          Buffer frame = whole(request);
          frame.resize(frame.size() / 2);
          return frame;
        };
        return {cut};
      }
      case Fault::kJunk: return {raw("5A A5 00 13 37"), zrg(0x7E, 0x00), card.after(50ms)};
      default: return {card.after(between(0ms, 100ms))};
    }
  }

  bool speaksUxa() const { return family_->dialect == ChipDialect::kUxa; }
  Reply acceptance() const { return speaksUxa() ? ack() : ok(); }

  Reply cardReply() { return speaksUxa() ? ack(stripeOf(sale_)) : ok(cardOf(sale_)); }

  void arm(std::optional<Replies>& slot, Replies replies) {
    const std::lock_guard lock{armedMutex_};
    slot = std::move(replies);
  }

  std::optional<Replies> disarm(std::optional<Replies>& slot) {
    const std::lock_guard lock{armedMutex_};
    return std::exchange(slot, std::nullopt);
  }

  /// A read that the reader leaves waiting, which the till cancels, or a removal interrupts. The
  /// reader sends the card late all the same.
  void abandonRead(int (*cancel)()) {
    const Reply late = cardReply().after(between(0ms, kLateAfterStop));
    sleepFor(between(50ms, 800ms));
    if (fault_ == Fault::kReplugged) {
      unplug(*reader_);
      winCallback(0);
      sleepFor(kPlugQuietTime);
      arm(armedCancel_, {acceptance(), late});
      replug(*reader_);
      winCallback(1);
      msr_registerCallBkp(onCard);
      settle(false, 1s);
      return;
    }
    arm(armedCancel_, {acceptance(), late});
    const int code = timed("cancel of a read", kReadCancelLimit, cancel);
    if (code != 0) fault("the cancel gave %d", code);
    settle(true, kOutcomeWait);
  }

  void read(int (*start)(), int (*cancel)()) {
    const bool abandons = fault_ == Fault::kStalled || fault_ == Fault::kReplugged;
    if (fault_ == Fault::kShortWait && speaksUxa()) {
      // A Tessoly's swipe waits for the swipe's own time, not the library's: the card is late.
      device_setSDKWaitTime(1);
      arm(armedCard_, {cardReply().after(between(1100ms, 1400ms))});
    } else if (fault_ == Fault::kShortWait) {
      // The library's own wait ends before the reader answers, and the reader sends the card as
      // it is told to stop: within the window in which what an ended read sends is dropped.
      device_setSDKWaitTime(1);
      arm(armedCard_, {});
      arm(armedCancel_, {acceptance(), cardReply().after(between(0ms, kLateAfterStop))});
    } else {
      arm(armedCard_, abandons ? Replies{} : cardReplies(cardReply()));
    }
    const int code = timed("start of a read", kNoFigure, start);
    if (code != 0) {
      disarm(armedCard_);
      return fault("the start gave %d", code);
    }
    if (abandons) return abandonRead(cancel);
    if (fault_ == Fault::kCut) {
      // A frame that broke off is no card: the read may end there, or wait on until it is
      // cancelled.
      collect(kCutReplyWait, true);
      if (finals_[sale_] == 0) timed("cancel of a read", kReadCancelLimit, cancel);
    }
    settle(true, kOutcomeWait);
    // A read that the reader answered in time was not stopped.
    disarm(armedCancel_);
    device_setSDKWaitTime(300);
  }

  void chipSale() {
    static double amount;
    amount = amountOf(sale_);
    const int code = timed("start of a chip sale", kNoFigure,
                           [] { return emv_startTransaction(amount, 0, 2, 0, 30, nullptr, 0, 0); });
    if (code != 0 && code != 99) return fault("the chip start gave %d", code);
    if (fault_ != Fault::kStalled) return settle(true, kOutcomeWait);

    sleepFor(between(0ms, 300ms));
    // Each family's figure has a line of its own.
    switch (family_->dialect) {
      case ChipDialect::kUxa:
        timed("cancel of a UXA chip sale", kUxaChipCancelLimit, emv_cancelTransaction);
        break;
      case ChipDialect::kHalvard:
        timed("cancel of a Halvard chip sale", kHalvardChipCancelLimit, emv_cancelTransaction);
        break;
      default: timed("cancel of a chip sale", kChipCancelLimit, emv_cancelTransaction);
    }
    // The sale may have ended before the cancel, and a ZRG kernel reports no cancel.
    settle(false, 2s);
  }

  void pinEntry() {
    const In pan{ascii("4111111111111111")};
    const int code = timed("start of a PIN entry", kNoFigure, [&] {
      return pin_capturePin(30, 0x01, pan.data(), pan.length(), 4, 12, "Enter PIN", 9);
    });
    if (code != 0) return fault("the PIN start gave %d", code);
    // The pad answers the prompt with the key serial number and the PIN block, in hexadecimal.
    const Reply pin =
        zrg(0x62, 0, "00" + ascii(std::string{"FFFF9876543210E00001"} + pinBlockOf(sale_)));
    if (fault_ == Fault::kStalled) {
      // The pad answers the prompt all the same, just after the cancel.
      sleepFor(between(50ms, 500ms));
      reader_->once("62-00", {ok(), pin.after(between(0ms, 300ms))});
      timed("cancel of a PIN entry", kPinCancelLimit, pin_cancelPINEntry);
      return settle(true, kOutcomeWait);
    }
    if (fault_ == Fault::kJunk) reader_->push({raw("5A A5 00 13 37"), zrg(0x7E, 0x00)});
    const Reply answer =
        pin.after(fault_ == Fault::kLate ? between(500ms, 2s) : between(50ms, 500ms));
    reader_->push(fault_ == Fault::kDoubled ? Replies{answer, pin} : Replies{answer});
    settle(true, kOutcomeWait);
  }

  enum class Trouble { kNone, kServerError, kCutAnswer, kSlowAnswer };

  /// Has the gateway misbehave, or not, for its next answer.
  Trouble troubleGateway(Server& gateway) {
    switch (pick(6)) {
      case 0: gateway.answer("", 500); return Trouble::kServerError;
      case 1: gateway.answer("", 200, Server::Manner::kBrokenOff); return Trouble::kCutAnswer;
      case 2: gateway.answer("", 200, Server::Manner::kLate); return Trouble::kSlowAnswer;
      default: return Trouble::kNone;
    }
  }

  int postsOf(Server& gateway, const std::string& amount) {
    int posts = 0;
    for (const Server::Record& request : gateway.takeReceived()) {
      posts += request.at("body").find(">" + amount + "<") != std::string::npos;
    }
    return posts;
  }

  void fillRecord(WorldPayData& record, const std::string& amount) {
    record.ReaderTimeout = 30;
    std::strcpy(record.AccountID, "1001");
    std::strcpy(record.AccountToken, "SECRET");
    std::strcpy(record.AcceptorID, "3003");
    std::snprintf(record.TransactionAmount, sizeof record.TransactionAmount, "%s", amount.c_str());
  }

  std::string amountText() {
    char text[24];
    std::snprintf(text, sizeof text, "%.2f", amountOf(sale_));
    return text;
  }

  void gatewaySale(Server& gateway) {
    static WorldPayData record;
    record = {};
    const std::string amount = amountText();
    fillRecord(record, amount);
    static_cast<void>(troubleGateway(gateway));
    const int code = timed("executeTransaction", kNoFigure, [] {
      return executeTransaction(&record, onGateway, GATEWAY_MODE_ANSWER);
    });
    if (code != 0) return fault("executeTransaction gave %d", code);
    settle(true, kGatewayOutcomeWait);
    emv_setAutoAuthenticateTransaction(0);
    emv_setAutoCompleteTransaction(0);
    if (const int posts = postsOf(gateway, amount); posts > 1) {
      fault("the sale was posted %d times", posts);
    }
  }

  /// A refund is stored, and forwarded until the gateway has answered it; it is never posted again
  /// once it has been.
  void storeAndForward(Server& gateway) {
    static WorldPayData record;
    record = {};
    const std::string amount = amountText();
    fillRecord(record, amount);
    static char memo[32];
    std::snprintf(memo, sizeof memo, "sale %d", sale_);
    std::strcpy(record.Memo, memo);
    record.TransactionType = GATEWAY_RETURN;
    record.StoreOnly = 1;
    std::strcpy(record.TransactionID, "777");
    if (const int code = executeTransaction(&record, onGateway, GATEWAY_MODE_ANSWER); code != 0) {
      return fault("storing gave %d", code);
    }
    bool answered = false;
    for (int attempt = 0; attempt < 3 && !answered; ++attempt) {
      const Trouble trouble = troubleGateway(gateway);
      const int code = timed("forwardTransaction", kPostLimit, [] {
        return forwardTransaction(onGateway, memo, static_cast<int>(std::strlen(memo)), nullptr, 0,
                                  0);
      });
      collect(between(0ms, kLongestQuiet), false);
      const int posts = postsOf(gateway, amount);
      if (posts != 1)
        fault("forward %d posted the request %d times (result %d)", attempt, posts, code);
      answered = trouble == Trouble::kNone || trouble == Trouble::kSlowAnswer;
      finals_[sale_] = 0;  // Each forward has its own callback.
    }
    // Gone once answered, and otherwise posted by a later forward.
    timed("forwardTransaction", kPostLimit, [] {
      return forwardTransaction(onGateway, memo, static_cast<int>(std::strlen(memo)), nullptr, 0,
                                0);
    });
    collect(kLongestQuiet, false);
    const int posts = postsOf(gateway, amount);
    if (answered && posts != 0) fault("an answered request was posted again");
    if (!answered && posts > 1) fault("a kept request was posted %d times at once", posts);
    finals_[sale_] = 0;
  }

  void sell(Server& gateway) {
    sale_ = ++saleUnderWay;
    kind_ = family_->kinds[pick(static_cast<int>(family_->kinds.size()))];
    fault_ = Fault::kNone;
    if (pick(3) == 0) fault_ = static_cast<Fault>(1 + pick(7));
    sales_[sale_] = std::string{family_->name} + " " + nameOf(kind_) + ", fault " + nameOf(fault_);

    switch (kind_) {
      case Kind::kTap:
        return read([] { return ctls_startTransaction(1.00, 0, 0, 30, nullptr, 0); },
                    ctls_cancelTransaction);
      case Kind::kSwipe: return read([] { return msr_startMSRSwipe(30); }, msr_cancelMSRSwipe);
      case Kind::kUnified:
        return read([] { return device_startTransaction(1.00, 0, 0, 30, nullptr, 0); },
                    device_cancelTransaction);
      case Kind::kChip: return chipSale();
      case Kind::kPin: return pinEntry();
      case Kind::kGatewaySale: return gatewaySale(gateway);
      case Kind::kStoreAndForward: return storeAndForward(gateway);
    }
  }

  void printFigures(Millis took, long threads[2], long files[2], long memory[2], long resident[2]) {
    const double minutes = std::chrono::duration<double, std::ratio<60>>{took}.count();
    std::printf("soak: %d sales in %.1f minutes, %.0f a minute, %d faults\n", sale_, minutes,
                sale_ / minutes, faults_);
    static const char* const sources[] = {"card event", "chip result", "PIN event", "gateway code"};
    for (const auto& [key, count] : outcomes_) {
      std::printf("  %-12s %5d: %ld\n", sources[static_cast<int>(key.first)], key.second, count);
    }
    for (const auto& [name, call] : calls_) {
      std::printf("  %-24s longest %5lld ms", name.c_str(),
                  static_cast<long long>(call.longest.count()));
      if (call.limit == kNoFigure) {
        std::printf(" (no figure), %ld calls\n", call.count);
      } else {
        std::printf(" of %5lld ms, %ld calls\n", static_cast<long long>(call.limit.count()),
                    call.count);
      }
    }
    std::printf(
        "  threads %ld -> %ld, open files %ld -> %ld, heap %ld kB -> %ld kB, resident %ld kB -> "
        "%ld kB\n",
        threads[0], threads[1], files[0], files[1], memory[0] / 1024, memory[1] / 1024,
        resident[0] / 1024, resident[1] / 1024);
  }

  Millis length_;
  unsigned seed_ = 0;
  std::mt19937 random_;
  Reader* reader_ = nullptr;
  const Family* family_ = &kFamilies[0];
  int sale_ = 0;
  Kind kind_ = Kind::kTap;
  Fault fault_ = Fault::kNone;
  int faults_ = 0;
  std::mutex armedMutex_;
  std::optional<Replies> armedCard_;
  std::optional<Replies> armedCancel_;
  std::map<int, int> finals_;
  std::map<int, std::string> sales_;  ///< What each sale was.
  std::map<std::pair<Source, int>, long> outcomes_;
  std::map<std::string, Call> calls_;
};

TEST_F(Till, SellsThroughEveryReaderFamilyAndTheGatewayWhileTheyMisbehave) {
  if (std::getenv("NVK_SOAK_LOG"))
    NVK_EnableLogging(NVK_LOG_TEXT | NVK_LOG_FRAMES, NVK_LOG_TO_CONSOLE);
  Server gateway{"worldpay", {"--tls"}};
  comm_setCAPath(kCaFolder);
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_URL", gateway.url().c_str());
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:stand-in:transaction");

  // One shift of each family first, so that the figures at the start hold what stays.
  const Deadline soak{length_};
  const int first = pick(static_cast<int>(std::size(kFamilies)));
  long threads[2] = {};
  long files[2] = {};
  long memory[2] = {};
  long resident[2] = {};
  const auto takeFigures = [&](int at) {
    device_close();
    EXPECT_TRUE(awaitLibraryWorkers());
    threads[at] = entriesOf("/proc/self/task");
    files[at] = entriesOf("/proc/self/fd");
    memory[at] = heapBytesInUse();
    resident[at] = residentBytes();
  };
  const int families = static_cast<int>(std::size(kFamilies));
  for (int shift = 0; (!soak.passed() || shift < families) && faults_ < kMostFaults; ++shift) {
    if (shift == families) takeFigures(0);
    beginShift(kFamilies[(first + shift) % families]);
    for (int sale = 0; sale < kSalesPerShift && !soak.passed() && faults_ < kMostFaults; ++sale) {
      sell(gateway);
    }
  }
  if (threads[0] == 0) takeFigures(0);
  takeFigures(1);
  printFigures(soak.elapsed(), threads, files, memory, resident);
  EXPECT_LE(soak.elapsed(), length_ + kEndingMargin) << "the soak overran its time";
  EXPECT_LE(threads[1], threads[0]) << "threads were left over";
  EXPECT_LE(files[1], files[0]) << "open files were left over";
  EXPECT_EQ(faults_, 0);
}

}  // namespace
}  // namespace nvk::test

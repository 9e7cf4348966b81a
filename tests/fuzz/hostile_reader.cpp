// Plays a hostile reader of any type against the exported operations. The input is
//
//     reader type, modes, room for results, calls..., FE FE, the reader's moves...
//
// See call() for a call and Script for a move.

#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "NorvikSDK.h"
#include "link/exchange.h"
#include "link/flags.h"
#include "link/reader_set.h"
#include "link/scopes.h"
#include "simulator/bus.h"
#include "support/file.h"
#include "support/hex.h"
#include "support/worker.h"
#include "tests/harness/fuzz/card_checks.h"
#include "tests/harness/fuzz/operation.h"
#include "tests/harness/fuzz/pin_checks.h"
#include "tests/harness/virtual_clock.h"

using namespace nvk;
using namespace nvk::test;

namespace {

constexpr int kMostCalls = 12;
constexpr size_t kMostMoves = 200;
constexpr Millis kTick = 20ms;
constexpr Millis kLongestDelivery = 60s;

enum Mode : uint8_t {
  kSendsConnectCommands = 0x01,
  kIsTz7190 = 0x02,
  kTakesStepsItself = 0x04,
  kAcceptsAtTheEnd = 0x08,  ///< Else a reader that is out of moves says nothing.
  kCancelsFromCallbacks = 0x10,
  kNumbersReplies = 0x20,  ///< See Numbering.
  kWaitsBriefly = 0x40,    ///< The library's own wait time is shorter than the reader's.
};

uint8_t modes;
sim::Reader* reader;
int readerType;

// ---- The rule that a frame goes to what it answers
//
// With kNumbersReplies the data of each frame that the reader sends begin with a mark and the
// number of the request that it answers: 1 for the first, and 0 for a frame that it sends of its
// own accord. A frame that answers an earlier command than the caller's, or another read than the
// callback's, is a fault.

constexpr auto kNumberMark = "A7 5C E1 3B"_hex;

/// See Pushes.
constexpr auto kPushMark = "C4 19 6E A2"_hex;

/// What a ZRG reader's card reads start with, and their cards answer.
constexpr uint8_t kCardReadCommand = 0x02;

/// Where `mark` first comes in `bytes`, or their size. A card record is 1.3 MB and is searched on
/// every delivery: the C library's search is one read of it for the sanitizers, not one a byte.
size_t findMark(Bytes bytes, Bytes mark) {
  for (size_t at = 0; bytes.size() - at >= mark.size(); ++at) {
    const void* first = std::memchr(bytes.data() + at, mark.front(), bytes.size() - at);
    if (first == nullptr) break;
    at = static_cast<size_t>(static_cast<const uint8_t*>(first) - bytes.data());
    if (bytes.size() - at >= mark.size() &&
        std::ranges::equal(bytes.subspan(at, mark.size()), mark)) {
      return at;
    }
  }
  return bytes.size();
}

/// The numbers that the marks in `bytes` carry.
std::vector<uint16_t> numbersIn(Bytes bytes, Bytes mark = kNumberMark) {
  std::vector<uint16_t> numbers;
  for (size_t at = 0;;) {
    at += findMark(bytes.subspan(at), mark);
    if (bytes.size() - at < mark.size() + 2) return numbers;
    at += mark.size();
    numbers.push_back(static_cast<uint16_t>(bytes[at] << 8 | bytes[at + 1]));
  }
}

/// So that no data of the input's own pass for a mark.
void scrubMarks(sim::Buffer& data) {
  for (const Bytes mark : {Bytes{kNumberMark}, Bytes{kPushMark}}) {
    for (auto at = data.begin();; ++at) {
      at = std::search(at, data.end(), mark.begin(), mark.end());
      if (at == data.end()) break;
      *at = 0;
    }
  }
}

// ---- The rule that nothing cut is delivered as whole
//
// A frame that the reader cuts off inside its last report (see Script::cut()) carries this mark at
// the start of its data. No read may take it for a frame: the mark never reaches the read tap,
// which sees every reply, nor a callback.

constexpr auto kCutMark = "5E D2 08 B7"_hex;

/// So that no data of the input's own pass for the mark.
void scrubCutMarks(sim::Buffer& data) {
  for (auto at = data.begin();; ++at) {
    at = std::search(at, data.end(), kCutMark.begin(), kCutMark.end());
    if (at == data.end()) return;
    *at = 0;
  }
}

void checkNothingCut(Bytes delivered) {
  FUZZ_CHECK(findMark(delivered, kCutMark) == delivered.size());
}

// ---- The rule that no pushed card is lost
//
// With kNumbersReplies each frame of a kind that a reader pushes (a ZRG frame of command 02 or
// 60, or a key) carries a second mark, with a number of its own. A card (02-57) that the reader
// pushes while the auto-poll thread listens for pushes answers no request, so its first mark
// carries 0; unless the library cannot tell it from a reply or has to drop it, it must reach the
// card callback once by the end of the input. What the library cannot do:
// - a card that waits on the link when a card or chip read starts, or when a request goes out whose
//   reply read takes any frame, may be taken as that reply; so may one that comes during such a
//   read, or while a read of cards runs;
// - the cards behind a cancelled read are that read's, and a mode change, a failing link, a
//   removal or a crash dump may stop the thread that waits for what it kept;
// - it keeps at most kMostKeptFrames for that thread: a card that comes while that many frames of
//   the pushed kinds may still wait is not counted on.

/// What the auto-poll thread keeps at most of what other reads meet.
constexpr size_t kMostKeptFrames = 4;

constexpr uint8_t kChipStartCommand = 0x60;
constexpr uint8_t kKeyCommand = 0x61;
constexpr uint8_t kKeyStatus = 0x03;
constexpr uint8_t kPushedCardStatus = 0x57;

/// The frames that a reader pushes, by their command and status.
bool isPushedKind(uint8_t command, uint8_t status) {
  return command == kCardReadCommand || command == kChipStartCommand ||
         (command == kKeyCommand && status == kKeyStatus);
}

bool isPushedCard(uint8_t command, uint8_t status) {
  return command == kCardReadCommand && status == kPushedCardStatus;
}

constexpr std::string_view kZrgMagic = "Quorvane2";
constexpr std::string_view kCardInsertedHead = "\x03\xA3";
constexpr std::string_view kDeviceMessageHead = "<DvcMsg";
constexpr std::string_view kCrashDumpHead = "\nR0";

/// Raw bytes that the library may take for a pushed frame. They carry no mark, so are never seen
/// to be taken.
bool mayBePushed(Bytes frame) {
  constexpr std::string_view kHeads[] = {kZrgMagic, kCardInsertedHead, kDeviceMessageHead,
                                         kCrashDumpHead};
  return std::ranges::any_of(
      kHeads, [&](std::string_view head) { return startsWith(frame, asBytes(head)); });
}

class Pushes {
 public:
  explicit Pushes(int type) : isVaq2_(kVaq2.has(type)) {}

  /// A frame of a pushed kind that the reader is about to send, `answersRead` in answer to a
  /// request whose reply read may take it; gives the number of its mark, and in `ownAccord`
  /// whether it is a card that answers no request.
  uint16_t sent(bool isCard, bool answersRead, bool& ownAccord) {
    const std::lock_guard lock{mutex_};
    ownAccord = isCard && isListening() && !answersRead && !isReadingCards();
    const bool counted = ownAccord && unsettled_ == 0 && !mayBeGone_ && waiting() < kMostKeptFrames;
    frames_.push_back({.isCard = isCard, .counted = counted});
    return static_cast<uint16_t>(frames_.size());
  }

  /// Raw bytes that the library may keep; a crash dump ends what the thread dispatches.
  void sentRaw(Bytes frame) {
    const std::lock_guard lock{mutex_};
    if (startsWith(frame, asBytes(kCrashDumpHead))) mayBeGone_ = true;
    ++unmarked_;
  }

  /// A read took these bytes for its own: they no longer wait, on the link or for the thread.
  void taken(Bytes bytes) {
    const std::lock_guard lock{mutex_};
    for (const uint16_t number : numbersIn(bytes, kPushMark)) {
      if (Frame* frame = at(number)) frame->taken = true;
    }
  }

  /// A card reached the card callback, with these bytes.
  void delivered(Bytes card) {
    std::vector<uint16_t> numbers = numbersIn(card, kPushMark);
    std::ranges::sort(numbers);
    const auto [end, last] = std::ranges::unique(numbers);
    numbers.erase(end, last);
    const std::lock_guard lock{mutex_};
    for (const uint16_t number : numbers) {
      Frame* frame = at(number);
      if (frame == nullptr || !frame->isCard) continue;
      frame->taken = true;
      FUZZ_CHECK(++frame->deliveries == 1);
    }
  }

  /// The library may rightly lose what waits by now, and what comes until settled().
  void unsettle() {
    const std::lock_guard lock{mutex_};
    ++unsettled_;
    excuseWaitingLocked();
  }
  void settled() {
    const std::lock_guard lock{mutex_};
    --unsettled_;
  }

  /// The library may rightly lose what waits by now, and all that comes after.
  void lose() {
    const std::lock_guard lock{mutex_};
    mayBeGone_ = true;
    excuseWaitingLocked();
  }

  /// What waits by now may be taken for a reply.
  void excuseWaiting() {
    const std::lock_guard lock{mutex_};
    excuseWaitingLocked();
  }

  /// Whether a read of cards runs, which takes the cards that it meets for its own.
  static bool isReadingCards() {
    return isMSRBusy || startCTLSTransaction || startMSRTransaction || s_stopThread || isPINBusy;
  }

  bool allDelivered() {
    const std::lock_guard lock{mutex_};
    return std::ranges::all_of(
        frames_, [](const Frame& frame) { return !frame.counted || frame.deliveries == 1; });
  }

 private:
  struct Frame {
    bool isCard = false;
    bool counted = false;  ///< A card that must reach the callback.
    bool taken = false;
    int deliveries = 0;
  };

  void excuseWaitingLocked() {
    for (Frame& frame : frames_) frame.counted = frame.counted && frame.taken;
  }

  Frame* at(uint16_t number) {
    return number >= 1 && number <= frames_.size() ? &frames_[number - 1] : nullptr;
  }

  bool isListening() const { return isThreadRunnning && (isVaq2_ || (BurstModeOn && AutoPollOn)); }

  /// At most how many frames of the pushed kinds the thread may still have to take.
  size_t waiting() const {
    return unmarked_ +
           std::ranges::count_if(frames_, [](const Frame& frame) { return !frame.taken; });
  }

  const bool isVaq2_;
  std::mutex mutex_;
  std::vector<Frame> frames_;
  size_t unmarked_ = 0;
  int unsettled_ = 0;
  bool mayBeGone_ = false;
};

Pushes* pushes;

// ---- Plug events at any point
//
// A move can remove the reader and plug it in again while the library waits for it; the plug
// events are passed on from a thread of their own, as an application's notifications would be,
// and never two at a time.

std::mutex plugEvents;
std::atomic<int> replugsUnderWay;

void removal() {
  const std::lock_guard events{plugEvents};
  sim::unplug(*reader);
  winCallback(0);
}

void arrival() {
  const std::lock_guard events{plugEvents};
  sim::unplug(*reader);
  sim::replug(*reader);
  winCallback(1);
}

void registerCallbacks();

/// The application closes the link at any point and opens it again, as a till does to take on
/// another reader. The close tells the reader to stop what the library began at it, with the same
/// 05-01 as every other ending, so the rule of the ended reads holds across it.
void reopening() {
  const std::lock_guard events{plugEvents};
  const int type = device_getCurrentDeviceType();
  device_close();
  if (device_init() != kOk) return;
  registerCallbacks();
  if ((modes & kSendsConnectCommands) != 0) device_setCurrentDevice(type);
}

/// Called while the reader answers, which may be under the library's locks. A worker of the
/// library's kind, so that the test's clock sees it.
void replugSoon() {
  ++replugsUnderWay;
  const auto replug = [] {
    removal();
    arrival();
    --replugsUnderWay;
  };
  if (startWorker(replug) != 0) --replugsUnderWay;
}

void awaitReplugs() {
  FUZZ_CHECK(sleepUntil(kLongestDelivery, [] { return replugsUnderWay == 0; }));
}

// ---- The reader

/// Answers each request with the next moves. A move is a byte of a Kind and Manner bits, the delay
/// if it is late, what its kind takes, and its data: a count and that many bytes.
class Script {
 public:
  explicit Script(Bytes moves) : moves_(moves) {}

  sim::Replies answer(const sim::Request& request) {
    const std::lock_guard lock{mutex_};
    const bool isRequest = !request.frame.empty();
    number_ = isRequest ? ++requests_ : 0;
    command_ = request.command;
    if (isRequest) written_.push_back({now(), commandOf(request)});
    if (isRequest && isCardCancel(request) && isLibrarysStop())
      cancels_.push_back({number_, now()});
    if (isRequest && isCardStart(request)) latestCardStart_ = number_;
    answersRead_ = isRequest && (readsWhatWaits(request) || Pushes::isReadingCards());
    if (answersRead_ && isNumbering()) pushes->excuseWaiting();
    if (isOver() && (modes & kAcceptsAtTheEnd) != 0) {
      return {request.framing < sim::Framing::kUxa ? sim::ok(zrgMarks(command_, 0))
                                                   : sim::ack(mark())};
    }

    sim::Replies replies;
    Millis lateness = 0ms;
    for (uint8_t move = kMoreFollow; (move & kMoreFollow) != 0 && !isOver(); ++played_) {
      move = moves_.u8();
      const Millis delay = (move & kLate) != 0 ? moves_.u8() * kTick : 0ms;
      lateness += delay;
      sim::Replies played = play(move & kKind);
      const std::vector<uint16_t> marked = std::exchange(markedPushes_, {});
      for (size_t index = 0; index < played.size(); ++index) {
        sim::Reply& reply = played[index];
        const Millis gap = index == 0 ? delay : reply.delay;
        if (index > 0) lateness += gap;
        if (isNumbering() && lateness > 0ms && (move & kKind) != kRaw) {
          lateFrames_.push_back({number_, frameCommand_, now() + lateness});
        }
        // The rule of endings asks when each frame of a pushed kind came.
        if (index < marked.size()) pushesDue_[marked[index]] = {number_, now() + lateness};
        if (const int form = (move & kForm) >> 4) reply.form = static_cast<sim::Reports>(form - 1);
        replies.push_back(reply.after(gap));
      }
    }
    return replies;
  }

  /// The number of the first request from now on.
  uint16_t nextNumber() const { return static_cast<uint16_t>(requests_ + 1); }

  /// Whether the operation that begins sends frames of the caller's, which may be the library's
  /// stop without being one.
  void setSendsCallersFrames(bool sends) { sendsCallersFrames_ = sends; }

  /// Whether the frame of a pushed kind with the mark `pushed` came within the window of a stop
  /// of the library's that ended the read it belongs to: the stop itself, or one after the request
  /// that the frame answers.
  bool isOfEndedRead(uint16_t pushed) {
    const std::lock_guard lock{mutex_};
    const auto frame = pushesDue_.find(pushed);
    if (frame == pushesDue_.end()) return false;
    const auto [number, due] = frame->second;
    return number != 0 && std::ranges::any_of(cancels_, [&](const Stop& stop) {
             return stop.number >= number && stop.covers(due);
           });
  }

  /// The number of the latest start of a card read.
  uint16_t latestCardStart() const { return latestCardStart_; }

  /// Whether a frame that answers request `number` came after request `first` or a later one went
  /// out, and so cannot be told from its reply: it names no command, or the same, or that request's
  /// read takes any frame.
  bool cameAfter(uint16_t number, uint16_t first) {
    const std::lock_guard lock{mutex_};
    return std::ranges::any_of(lateFrames_, [&](const LateFrame& frame) {
      if (frame.number != number || isInCancelWindow(frame.due)) return false;
      const auto since = std::span{written_}.subspan(std::min<size_t>(first - 1, written_.size()));
      return std::ranges::any_of(since, [&](const Written& request) {
        const bool alike = !frame.command || !request.command || *request.command == kAnyCommand ||
                           *request.command == *frame.command;
        return request.at < frame.due && alike;
      });
    });
  }

 private:
  enum Kind {
    kStatus,
    kZrg,
    kAck,
    kUxa,
    kRaw,
    kSilence,
    kFailReads,
    kFailWrites,
    kUnplug,
    kPacked,
    kCut,
    kReplug,    ///< A removal and a re-plug, with their plug events, as soon as may be.
    kProgress,  ///< Progress frames without end: as many as the next byte says, 80 ms apart.
  };

  /// A ZRG request with this command takes any frame for its reply.
  static constexpr uint8_t kAnyCommand = 0;

  /// A request that went out; a ZRG request has its command.
  struct Written {
    Instant at;
    std::optional<uint8_t> command;
  };

  /// A numbered frame that is sent some time after its request.
  struct LateFrame {
    uint16_t number;
    std::optional<uint8_t> command;  ///< Of a ZRG frame.
    Instant due;
  };

  /// The stop with which the library ends a read, from whose command to a while after its reply
  /// what the read still sends is dropped by whichever read meets it.
  static constexpr uint8_t kCardCancelCommand = 0x05;
  static constexpr Millis kCancelWindow = 300ms;

  static constexpr uint8_t kProgressStatus = 0xA0;
  static constexpr Millis kProgressPace = 80ms;

  static bool isCardCancel(const sim::Request& request) {
    return request.framing == sim::Framing::kZrg && request.command == kCardCancelCommand;
  }

  /// A stop, and when it went out.
  struct Stop {
    uint16_t number;
    Instant at;

    bool covers(Instant due) const { return at <= due && due <= at + kCancelWindow; }
  };

  bool isLibrarysStop() const { return !sendsCallersFrames_ && kZrgReaders.has(readerType); }

  bool isInCancelWindow(Instant due) const {
    return std::ranges::any_of(cancels_, [&](const Stop& stop) { return stop.covers(due); });
  }

  static std::optional<uint8_t> commandOf(const sim::Request& request) {
    if (request.framing != sim::Framing::kZrg) return std::nullopt;
    return request.command;
  }
  enum Manner : uint8_t { kKind = 0x0F, kForm = 0x30, kLate = 0x40, kMoreFollow = 0x80 };

  bool isOver() const { return moves_.atEnd() || played_ >= kMostMoves; }

  static bool isCardStart(const sim::Request& request) {
    return request.framing == sim::Framing::kZrg && request.command == kCardReadCommand;
  }

  /// Whether the read of its reply may take a card that waits on the link: that of the start of a
  /// card or chip read, or one that knows no ZRG command.
  static bool readsWhatWaits(const sim::Request& request) {
    return request.framing != sim::Framing::kZrg || request.command == kCardReadCommand ||
           request.command == kChipStartCommand;
  }

  static bool isNumbering() { return (modes & kNumbersReplies) != 0; }

  /// The mark of the request being answered, as hexadecimal text; nothing without the rule.
  std::string mark() const {
    if (!isNumbering()) return "";
    return sim::hex(kNumberMark) + sim::be(number_);
  }

  /// The marks of a ZRG frame of this command and status: for a frame of a pushed kind also its
  /// own, and for a card that answers no request the number 0.
  std::string zrgMarks(uint8_t command, uint8_t status) {
    if (!isNumbering() || !isPushedKind(command, status)) return mark();
    bool ownAccord = false;
    const uint16_t own = pushes->sent(isPushedCard(command, status), answersRead_, ownAccord);
    markedPushes_.push_back(own);
    return sim::hex(kNumberMark) + sim::be(ownAccord ? 0 : number_) + sim::hex(kPushMark) +
           sim::be(own);
  }

  /// The count FF stands for a 16-bit count of one byte.
  sim::Buffer data() {
    const uint8_t count = moves_.u8();
    sim::Buffer data;
    if (count != UINT8_MAX) {
      const Bytes given = moves_.takeUpTo(count);
      data.assign(given.begin(), given.end());
    } else {
      const size_t times = moves_.be16() % (2 * sizeof s_cmd);
      const uint8_t filler = moves_.u8();
      const Bytes given = moves_.takeUpTo(moves_.u8());
      data.assign(given.begin(), given.end());
      data.insert(data.end(), times, filler);
    }
    if (data.size() > mostData_) data.resize(mostData_);
    if (isNumbering()) scrubMarks(data);
    scrubCutMarks(data);
    return data;
  }

  std::string hexData() { return sim::hex(data()); }

  std::string rawFrame() {
    const sim::Buffer frame = data();
    if (isNumbering() && mayBePushed(frame)) pushes->sentRaw(frame);
    return sim::hex(frame);
  }

  sim::Replies play(int kind) {
    const uint8_t command = kind == kZrg ? moves_.u8() : 0;
    const uint8_t status = kind <= kZrg ? moves_.u8() : 0;
    frameCommand_ = kind == kZrg ? command : command_;
    if (kind >= kAck) frameCommand_.reset();
    if (isNumbering() && losesPushes(kind)) pushes->lose();
    switch (kind) {
      case kStatus: return {sim::status(status, zrgMarks(command_, status) + hexData())};
      case kZrg: return {sim::zrg(command, status, zrgMarks(command, status) + hexData())};
      case kAck: return {sim::ack(mark() + hexData())};
      case kUxa: return {sim::uxa(mark() + hexData())};
      case kRaw: return {sim::raw(rawFrame())};
      case kFailReads: reader->failReads(moves_.u8()); break;
      case kFailWrites: reader->failWrites(1, moves_.u8()); break;
      case kUnplug: sim::unplug(*reader); break;
      case kPacked: return asReplies(packed());
      case kCut: return asReplies(cut());
      case kReplug: replugSoon(); break;
      case kProgress: return progress(moves_.u8());
      default: break;
    }
    return {};
  }

  /// Frames of the reader's progress with the read that this request started, 80 ms apart.
  sim::Replies progress(int count) {
    frameCommand_ = kCardReadCommand;
    sim::Replies frames;
    for (int frame = 0; frame < count; ++frame) {
      frames.push_back(
          sim::zrg(kCardReadCommand, kProgressStatus, zrgMarks(kCardReadCommand, kProgressStatus))
              .after(kProgressPace));
    }
    return frames;
  }

  /// Data short enough that two frames of it share one set of reports without running over.
  static constexpr size_t kMostPackedData = 1000;

  /// Two frames in one set of reports, in the order in which the moves give them: the kinds of two
  /// moves that send a frame which says where it ends, and what those take.
  std::optional<sim::Reply> packed() {
    const size_t most = std::exchange(mostData_, kMostPackedData);
    std::optional<sim::Reply> first = packable(moves_.u8() & kKind);
    std::optional<sim::Reply> second = packable(moves_.u8() & kKind);
    mostData_ = most;
    if (!first || !second) return first ? first : second;
    return sim::Reply{[first = *first, second = *second](const sim::Request& request) {
      sim::Buffer frames = first.frame(request);
      const sim::Buffer behind = second.frame(request);
      frames.insert(frames.end(), behind.begin(), behind.end());
      return frames;
    }};
  }

  /// Raw bytes would take in what follows them, as may the frames of a reader of EJK frames.
  std::optional<sim::Reply> packable(int kind) {
    if (kind > kUxa || currentReaderIs(kEjkReaders)) return std::nullopt;
    sim::Replies played = play(kind);
    if (played.size() != 1) return std::nullopt;
    return played.front();
  }

  static sim::Replies asReplies(std::optional<sim::Reply> reply) {
    return reply ? sim::Replies{*reply} : sim::Replies{};
  }

  /// Whether a move of this kind may cost the reader frames that it pushed.
  static bool losesPushes(int kind) {
    return (kind >= kFailReads && kind <= kUnplug) || kind == kReplug;
  }

  /// A ZRG frame of any command, with kCutMark, that breaks off inside its data: a command, a
  /// status, how much of the data is lost, and what kZrg takes for its data. A reader of EJK frames
  /// has its replies passed on as they come, so it sends the frame whole and without the mark.
  std::optional<sim::Reply> cut() {
    const uint8_t command = moves_.u8();
    const uint8_t status = moves_.u8();
    const uint8_t lost = moves_.u8();
    const bool passesOn = currentReaderIs(kEjkReaders);
    const sim::Buffer frame = sim::unhex(
        sim::zrgFrame(command, status, (passesOn ? "" : sim::hex(kCutMark)) + hexData()));
    if (passesOn) return sim::raw(sim::hex(frame));
    const size_t dataSize = frame.size() - kZrgOverhead;
    // Zeros that it loses the padding gives back: it loses a byte that is not zero.
    const size_t lastNonZero = frame.size() - 1 -
                               (std::ranges::find_if(frame.rbegin(), frame.rend(),
                                                     [](uint8_t byte) { return byte != 0; }) -
                                frame.rbegin());
    const size_t kept = std::min(kZrgHeaderSize + lost % dataSize, lastNonZero);
    return sim::raw(sim::hex(std::span{frame}.first(kept)));
  }

  std::mutex mutex_;
  Cursor moves_;
  size_t mostData_ = SIZE_MAX;  ///< See packed().
  size_t played_ = 0;
  uint16_t number_ = 0;  ///< Of the request being answered.
  uint8_t command_ = 0;
  std::optional<uint8_t> frameCommand_;  ///< Of the frame being played.
  bool answersRead_ = false;             ///< See readsWhatWaits().
  std::vector<Written> written_;
  std::vector<LateFrame> lateFrames_;
  std::vector<Stop> cancels_;
  std::vector<uint16_t> markedPushes_;  ///< By the move being played, in order.
  /// Of each frame of a pushed kind: the request that it answers, and when it came.
  std::map<uint16_t, std::pair<uint16_t, Instant>> pushesDue_;
  std::atomic<bool> sendsCallersFrames_{false};
  std::atomic<uint16_t> requests_{0};
  std::atomic<uint16_t> latestCardStart_{0};
};

Script* script;

/// Fails when `bytes` carry the number of a frame that answers a request before `first`, unless it
/// came too late to be told from the reply to a request since.
void checkNumbers(Bytes bytes, uint16_t first) {
  for (const uint16_t number : numbersIn(bytes)) {
    FUZZ_CHECK(number == 0 || number >= first || script->cameAfter(number, first));
  }
}

// ---- The rule that a read ends one way
//
// However the library ends a read or a start on a ZRG reader (a cancel, its own wait, a start that
// gets no answer, the arrival after a removal), it tells the reader to stop with 05-01, and from
// then until a while after the stop's answer every read drops what the ended read still sends. So
// no record may carry a frame that answers the stop, or a request before it, and came within that
// window; what comes later the protocol cannot tell from the next read's. A read has one last
// event: no two events that end a read may carry the same frame while no other read has started.

/// The card events that end a read.
bool endsRead(int event) {
  return event != CARD_EVENT_READER_STATUS && event != CARD_EVENT_CORE_DUMP;
}

void checkNothingOfEndedReads(Bytes record) {
  for (const uint16_t pushed : numbersIn(record, kPushMark)) {
    FUZZ_CHECK(!script->isOfEndedRead(pushed));
  }
}

class LastEvents {
 public:
  /// A read's last event, which carries these bytes, came on the read's own thread.
  void ended(Bytes card) {
    const uint16_t start = script->latestCardStart();
    const std::lock_guard lock{mutex_};
    for (const uint16_t number : numbersIn(card)) {
      if (number == 0) continue;
      const auto [at, isNew] = endedUnder_.try_emplace(number, start);
      FUZZ_CHECK(isNew || at->second != start);
      at->second = start;
    }
  }

 private:
  std::mutex mutex_;
  std::map<uint16_t, uint16_t> endedUnder_;  ///< A frame's number, and the latest start then.
};

LastEvents* lastEvents;

// ---- The application's callbacks

void maybeCancel(int (*cancel)()) {
  // Once, since a cancel brings events of its own.
  static std::atomic<bool> cancelling;
  if ((modes & kCancelsFromCallbacks) == 0 || mutex_m.heldByThisThread()) return;
  if (cancelling.exchange(true)) return;
  pushes->unsettle();
  cancel();
  pushes->settled();
  cancelling = false;
}

void onCard(int event, CardData* card) {
  checkCard(*card);
  const Bytes bytes{reinterpret_cast<const uint8_t*>(card), sizeof *card};
  checkNothingCut(bytes);
  checkNothingOfEndedReads(bytes);
  // What the auto-poll thread delivers answers no read: the frames that the reader pushes, in any
  // order, and whatever it sends while no command runs.
  if (std::this_thread::get_id() != threadAutoPoll) {
    checkNumbers(bytes, script->latestCardStart());
    if (endsRead(event)) lastEvents->ended(bytes);
  }
  pushes->delivered(bytes);
  maybeCancel(device_cancelTransaction);
}

void onEmv(int /*readerType*/, int event, const uint8_t* data, int length,
           EMVTransactionData* result, EMVCallbackRecord* request, int /*code*/) {
  FUZZ_CHECK(isRange(data, length));
  CalculateLRC(data, length);  // The sanitizer sees whether they are all there.
  if (data != nullptr && length > 0) checkNothingCut({data, static_cast<size_t>(length)});
  checkNothingOfEndedReads({data, static_cast<size_t>(std::max(length, 0))});
  if (result != nullptr) {
    checkEmvResult(*result);
    checkNothingOfEndedReads({reinterpret_cast<const uint8_t*>(result), sizeof *result});
  }
  if (event != EMV_EVENT_REQUEST) return maybeCancel(emv_cancelTransaction);

  FUZZ_CHECK(inRange(request->ksnLength, 0, lengthOf(request->ksn)));
  if (request->callbackType == EMV_REQUEST_DISPLAY) emv_callbackResponseLCD(1, 1);
  if (request->callbackType == EMV_REQUEST_PIN) emv_callbackResponsePIN(request, "1234");
  if (request->callbackType == EMV_REQUEST_SWIPE) emv_callbackResponseMSR(data, length);
}

void registerCallbacks() {
  registerLogCallBk(nullptr, [](const uint8_t* frame, int length) {
    FUZZ_CHECK(isRange(frame, length));
    checkNothingCut({frame, static_cast<size_t>(std::max(length, 0))});
    pushes->taken({frame, static_cast<size_t>(length)});
  });
  msr_registerCallBkp(onCard);
  emv_registerCallBk(onEmv);
  L2_registerEMVCallBk(onEmv);
  L2_registerMSRCallBkp(onCard);
  pin_registerCallBk([](int, PINData* entry) {
    checkPinRecord(*entry);
    checkNothingCut({reinterpret_cast<const uint8_t*>(entry), sizeof *entry});
    maybeCancel(pin_cancelPINEntry);
  });
  lcd_registerCallBk([](int, LCDEventData* shown) {
    FUZZ_CHECK_FIELD(*shown, screenName);
    FUZZ_CHECK_FIELD(*shown, objectName);
    FUZZ_CHECK_FIELD(*shown, rawFrame);
    checkNothingCut({reinterpret_cast<const uint8_t*>(shown), sizeof *shown});
  });
  device_registerCameraCallBk([](int, CameraData* scan) {
    FUZZ_CHECK_FIELD(*scan, data);
    checkNothingCut({reinterpret_cast<const uint8_t*>(scan), sizeof *scan});
    maybeCancel(device_stopQRCodeScan);
  });
}

// ---- The operations that need more than made-up arguments

constexpr auto kAmountItem = "9F02 06 000000001234"_hex;

int sale(int type) { return emv_startTransaction(12.34, 0, 2, type, 5, nullptr, 0, 0); }
int chipSale() { return sale(0); }
int anyCardSale() { return sale(0x8000); }
int unifiedSale() { return device_startTransaction(12.34, 0, 0, 5, nullptr, 0); }
int tapSale() { return ctls_startTransaction(12.34, 0, 0, 5, nullptr, 0); }
int activation() {
  return emv_activateTransaction(5, kAmountItem.data(), lengthOf(kAmountItem), 0);
}
int approval() {
  return emv_completeTransaction(0, asBytes("00").data(), 2, nullptr, 0, nullptr, 0, nullptr, 0);
}
int pinEntry() {
  return pin_capturePin(5, 1, asBytes("4111111111111111").data(), 16, 4, 12, "PIN", 3);
}
int logDownload() { return device_outputLog("reader.log", 10); }

int update(int choice) {
  constexpr const char* kNames[] = {"main.fm", "a_l2.fm", "ext_fw.fm", "a.pk",
                                    "HJ MAX APP V1.00.000"};
  const std::vector<uint8_t> image(4096, 0x5A);
  return device_updateFirmware(image.data(), lengthOf(image), kNames[choice % std::size(kNames)], 0,
                               nullptr, 0);
}

/// A listing of screens or objects into a list of `room` entries.
void checkListing(int room, auto list) {
  std::vector<LCDObjectInfo> entries(room);
  int count = room;
  if (list(&count, entries.data()) != 0) return;
  FUZZ_CHECK(inRange(count, 0, room));
  for (const LCDObjectInfo& entry : entries) FUZZ_CHECK_FIELD(entry, name);
}

void screenList(int room) { checkListing(room, lcd_getAllScreens); }

void objectList(const char* screen, int length, int room) {
  checkListing(room, [&](int* count, LCDObjectInfo* list) {
    return lcd_getAllObjects(screen, length, count, list);
  });
}

void objectsByName(const char* name, int length, int room) {
  checkListing(room, [&](int* count, LCDObjectInfo* list) {
    return lcd_queryObjectbyName(name, length, count, list);
  });
}

void objectsById(int id, int room) {
  checkListing(
      room, [&](int* count, LCDObjectInfo* list) { return lcd_queryObjectbyID(id, count, list); });
}

// The raw exchanges that take their command as hexadecimal text get it from the input's bytes.
using HexExchange = int (*)(const char*, uint8_t*, int*);

int hexExchange(HexExchange exchange, const uint8_t* command, int length, uint8_t* out,
                int* outLen) {
  return exchange(toHex({command, static_cast<size_t>(length)}).c_str(), out, outLen);
}

int uxaCommand(const uint8_t* command, int length, uint8_t* out, int* outLen) {
  return hexExchange(DoUXACMD_str, command, length, out, outLen);
}

int firmwareCommand(const uint8_t* command, int length, uint8_t* out, int* outLen) {
  return hexExchange(DoFWCMD_str, command, length, out, outLen);
}

int ejkCommand(const uint8_t* command, int length, uint8_t* out, int* outLen) {
  return hexExchange(DoEJKCMD_str, command, length, out, outLen);
}

int uxaCommandForData(const uint8_t* command, int length, uint8_t* out, int* outLen) {
  return hexExchange(DoCMD_str_back_OKdata, command, length, out, outLen);
}

int uxaCommandForAck(const uint8_t* command, int length) {
  return DoCMD_str_noback(toHex({command, static_cast<size_t>(length)}).c_str());
}

/// Its reply has room for 1024 bytes, whatever the caller's room.
int directZrgCommand(const uint8_t* command, int length) {
  std::vector<uint8_t> reply(kShortReply);
  int replyLength = 0;
  const int result = DoDirectZRGCMD_str(toHex({command, static_cast<size_t>(length)}).c_str(),
                                        reply.data(), &replyLength);
  FUZZ_CHECK(inRange(replyLength, 0, lengthOf(reply)));
  return result;
}

/// After the start of an update, as the caller sends it first.
int imageUpdate(int isApplication) {
  const std::vector<uint8_t> image(4096, 0x5A);
  return updateFirmware(image.data(), lengthOf(image), isApplication % 2 != 0 ? "76" : "72");
}

// Behind these the network is a port of loopback where nothing listens, so that what is fuzzed is
// their dialogue with the reader.
constexpr const char* kNowhere = "http://127.0.0.1:1/";

int keyInjection(int isProduction) {
  device_registerRKICallBk([](int code, const char* text) {
    FUZZ_CHECK(code == RKI_RESULT_PROGRESS ? text != nullptr : text == nullptr);
  });
  device_setRKI_URL(kNowhere, lengthOf(std::string_view{kNowhere}));
  return device_startRKI(nullptr, isProduction);
}

void checkGatewayAnswer(const char* text, int /*code*/, int reserved) {
  FUZZ_CHECK(reserved == 0xFFFF);
  if (text != nullptr)
    CalculateLRC(asBytes(std::string_view{text}).data(), lengthOf(std::string_view{text}));
}

/// A request of each type, with the choices of how the card is read.
template <typename Record>
Record gatewayRecord(int type, int choices) {
  Record record{};
  record.TransactionType = type % (GATEWAY_PARTIAL_REVERSAL + 1);
  record.Contactless = choices & 1;
  record.SwipeOnly = (choices >> 1) & 1;
  record.TestMode = (choices >> 2) & 1;
  record.ReaderTimeout = 5;
  std::strcpy(record.AccountID, "1001");
  std::strcpy(record.AccountToken, "SECRET");
  std::strcpy(record.AcceptorID, "3003");
  std::strcpy(record.TransactionAmount, "12.50");
  std::strcpy(record.TransactionID, "777");
  return record;
}

/// The library goes on using a record while the card is read, so they last until the close.
std::deque<WorldPayData> worldPayRecords;

int worldPaySale(int type, int choices, int mode) {
  WorldPayData& record = worldPayRecords.emplace_back(gatewayRecord<WorldPayData>(type, choices));
  std::strcpy(record.AuthorizedAmount, (choices & 8) != 0 ? "20.00" : "12.50");
  return executeTransaction(&record, checkGatewayAnswer, mode);
}

int worldNetSale(int type, int choices, int mode) {
  const auto record = gatewayRecord<WorldNetData>(type, choices);
  return executeTransaction_WorldNet(&record, checkGatewayAnswer, mode);
}

int forwarding(int mode) {
  return forwardTransaction(checkGatewayAnswer, nullptr, 0, nullptr, 0, mode);
}

int httpRequest(int async) {
  return comm_httpRequest(kNowhere, "POST", 1, "", 0, "", 0, async % 2, nullptr);
}

int ftpDownload() {
  return comm_downloadFTP("ftp://127.0.0.1:1/a", nullptr, nullptr, "fetched", nullptr);
}

int mail() {
  return comm_sendEmail("smtp://127.0.0.1:1", nullptr, nullptr, 0, "a@b.test", "c@d.test", nullptr,
                        nullptr, nullptr);
}

/// A description that is whole, unless the input gives one of its own.
constexpr std::string_view kConfiguration =
    R"({"Set_DFED22": "true", "Set_9F1E": "true", "source_01-05": "1505",
"contact": {"terminal_ics_type": "2", "terminal_data": "9f1e083030303030303030",
"capk": [{"name": "a00000099901", "hash_algorithm": "01", "encryption_algorithm": "01",
"hash_value": "88db", "exponent": "03", "modulus_length": "0200", "modulus": "c501"}],
"aid": [{"name": "a000000999", "value": "9f09020096"}], "crl_data": "a001,a002"},
"contactless": {"capk": [{"name": "a00000099901", "hash_algorithm": "01",
"encryption_algorithm": "01", "hash_value": "88db", "exponent": "03", "modulus_length": "0200",
"modulus": "c501"}],
"configuration_groups": [{"group": 0, "data": "9f350122"}, {"group": 7, "data": ""}],
"aids": [{"name": "a000000999", "value": "9f0605a000000999dfee2d0107dfee4c0101"}]},
"data_encryption_type": "AES", "msr_encryption_enabled": true, "icc_encryption_enabled": false
})";

bool writeHostFile(const char* path, Bytes content) {
  const File file = createPrivateFile(path);
  return file && writeAll(file.get(), content);
}

int jsonConfiguration(const uint8_t* text, int length) {
  const Bytes given{text, static_cast<size_t>(length)};
  FUZZ_CHECK(writeHostFile("reader.json", given.empty() ? asBytes(kConfiguration) : given));
  return config_setConfigByJsonFile("reader.json", 1);
}

int appDownload(int kibibytes) {
  const std::vector<uint8_t> package(kibibytes * 1024 + 1, 0xA5);
  FUZZ_CHECK(writeHostFile("package.bin", package));
  return device_rrcDownloadApp("package.bin", 11, "app", 3);
}

// The functions of a USB slot, on a handle of the application's own to the same reader.
constexpr int kReaderVendor = 0x0ACD;
uint16_t productId;
int resultRoom;

/// Reads into a room of resultRoom bytes. A read that did not fit says so by its result, or for a
/// read of any frame by its length alone, which then tells how long the reply was.
int onOwnSlot(auto read, bool mayPassTheRoom = false) {
  UsbSlot* slot = nullptr;
  if (OpenUsb(kReaderVendor, productId, &slot) != 1) return -1;
  std::vector<uint8_t> out(resultRoom);
  int length = resultRoom;
  const int result = read(slot, out.data(), &length);
  CloseUsb(slot);
  FUZZ_CHECK(length >= 0 && (length <= resultRoom || result <= 0 || mayPassTheRoom));
  return result;
}

int slotRead(int form, int timeoutMs) {
  constexpr int kAnyFrame = 3;
  return onOwnSlot(
      [&](UsbSlot* slot, uint8_t* out, int* outLen) {
        switch (form % 4) {
          case 0: return ReadUXAUsb(slot, out, outLen, timeoutMs);
          case 1: return ReadEJKUsb(slot, out, outLen, timeoutMs);
          case 2: return ReadZRGUsb(slot, out, outLen, timeoutMs, 0);
          default: return ReadDataUsb(slot, out, outLen, timeoutMs);
        }
      },
      form % 4 == kAnyFrame);
}

int slotExchange(int form, const uint8_t* frame, int length) {
  return onOwnSlot([&](UsbSlot* slot, uint8_t* out, int* outLen) {
    switch (form % 4) {
      case 0: return DoUXACmdUsb(slot, frame, length, out, outLen);
      case 1: return DoEJKCmdUsb(slot, frame, length, out, outLen);
      case 2: return DoFWCmdUXAUsb(slot, frame, length, out, outLen);
      default: return DoZRGCmdUsb(slot, frame, length, out, outLen, 0);
    }
  });
}

int slotWrite(int zrgReports, const uint8_t* frame, int length) {
  return onOwnSlot([&](UsbSlot* slot, uint8_t*, int*) {
    return zrgReports % 2 != 0 ? WriteZRGUsb(slot, frame, length) : WriteUsb(slot, frame, length);
  });
}

/// The automatic steps, as a thread of the application's own would run them.
void authenticationStep() { threadAuthenticate(nullptr); }
void completionStep() { threadComplete(nullptr); }

void unasked() { reader->push(script->answer({})); }

// clang-format off
const Operation kOperations[] = {
  OP(chipSale), OP(anyCardSale), OP(unifiedSale), OP(tapSale), OP(activation), OP(approval),
  OP(pinEntry), OP(logDownload), OP(update), OP(unasked), OP(removal), OP(arrival), OP(reopening),
  OP(device_startTransaction), OP(device_activateTransaction), OP(device_cancelTransaction),
  OP(device_cancelTransactionSilent), OP(device_setCancelTransactionMode),
  OP(device_getTransactionResults), OP(loyalty_startTransaction), OP(loyalty_cancelTransaction),
  OP(loyalty_cancelTransactionSilent), OP(startAutoPollThread), OP(device_setPollMode),
  OP(device_setBurstMode), OP(device_passthroughOnICC), OP(device_passthroughOffICC),
  OP(device_enablePassThrough), OP(device_enhancedPassthrough), OP(ctls_startTransaction),
  OP(ctls_activateTransaction), OP(ctls_cancelTransaction), OP(emv_startTransaction),
  OP(emv_activateTransaction), OP(emv_allowFallback), OP(emv_authenticateTransaction),
  OP(emv_authenticateTransactionWithTimeout), OP(emv_completeTransaction),
  OP(emv_cancelTransaction), OP(emv_retrieveTransactionResult), OP(emv_clearBuffer),
  OP(emv_clearBuffer_Timeout), OP(msr_startMSRSwipe), OP(msr_cancelMSRSwipe), OP(msr_readMSRData),
  OP(msr_getMSRData), OP(msr_clearMSRData), OP(msr_flushTrackData), OP(msr_getFunctionStatus),
  OP(msr_captureMode), OP(msr_disable), OP(msr_getClearPANID), OP(msr_setClearPANID),
  OP(msr_getExpirationMask), OP(msr_setExpirationMask), OP(msr_getSwipeEncryption),
  OP(msr_setSwipeEncryption), OP(msr_getSwipeForcedEncryptionOption),
  OP(msr_setSwipeForcedEncryptionOption), OP(msr_getSwipeMaskOption), OP(msr_setSwipeMaskOption),
  OP(msr_getSetting), OP(msr_setSetting), OP(msr_RetrieveWhiteList), OP(msr_setWhiteList),
  OP(msr_switchUSBInterfaceMode), OP(msr_getKeyTypeForICCDUKPT), OP(msr_setKeyTypeForICCDUKPT),
  OP(msr_getKeyFormatForICCDUKPT), OP(msr_setKeyFormatForICCDUKPT), OP(pin_cancelPINEntry),
  OP(pin_getPIN), OP(pin_getEncryptedPIN), OP(pin_promptForKeyInput), OP(pin_promptForAmountInput),
  OP(pin_setKeyValues), OP(pin_getFunctionKey), OP(pin_sendBeep), OP(pin_capturePin),
  OP(pin_capturePinExt), OP(pin_promptForNumericKeyWithSwipe), OP(pin_promptForNumericKey),
  OP(pin_promptForAmount), OP(pin_inputFromPrompt), OP(pin_getPanEntry), OP(felica_getCode),
  OP(felica_cancelCodeEntry), OP(pin_getPAN), OP(pin_getEncryptedOnlinePIN),
  OP(pin_promptCreditDebit), OP(device_startQRCodeScan),
  OP(device_startQRCodeScanWithDisplayWindowInfo), OP(device_startTakingPhoto),
  OP(device_stopQRCodeScan), OP(device_stopTakingPhoto), OP(device_getCameraParameters),
  OP(device_setCameraParameters), OP(icc_enable), OP(icc_disable), OP(icc_getFunctionStatus),
  OP(icc_getICCReaderStatus), OP(icc_powerOnICC), OP(icc_powerOffICC), OP(icc_exchangeAPDU),
  OP(icc_exchangeEncryptedAPDU), OP(icc_getAPDU_KSN), OP(icc_getExpiryDateOption),
  OP(icc_getKeyTypeForICCDUKPT), OP(icc_setKeyTypeForICCDUKPT), OP(icc_getKeyFormatForICCDUKPT),
  OP(icc_setKeyFormatForICCDUKPT), OP(device_getFirmwareVersion_Len), OP(device_getFirmwareVersion),
  OP(device_getDeviceTreeVersion), OP(device_pingDevice), OP(device_rebootDevice),
  OP(device_enterStopMode), OP(device_setSleepModeTime), OP(device_getDateTime_Len),
  OP(device_getDateTime), OP(device_setDateTime), OP(device_setRTCDateTime),
  OP(device_getRTCDateTime), OP(device_enableRK9PassThrough), OP(device_enableRK7PassThrough),
  OP(device_startListenNotifications), OP(device_stopListenNotifications),
  OP(device_setSystemLanguage), OP(device_calibrateParameters), OP(device_pollCardReader_Len),
  OP(device_pollCardReader), OP(device_pollForToken), OP(device_setMerchantRecord),
  OP(device_getMerchantRecord_Len), OP(device_getMerchantRecord), OP(device_controlLED),
  OP(device_controlLED_MSR), OP(device_controlLED_ICC), OP(device_controlBeep),
  OP(device_controlIndicator), OP(device_configureButtons), OP(device_getButtonConfiguration),
  OP(device_getDeviceMemoryUsageInfo), OP(device_enableBlueLED), OP(device_disableBlueLED),
  OP(device_turnOnYellowLED), OP(device_turnOffYellowLED), OP(device_buzzerOnOff),
  OP(device_lcdDisplayClear), OP(device_lcdDisplayLine1Message), OP(device_lcdDisplayLine2Message),
  OP(device_enableExternalLCDMessages), OP(device_enableRFAntenna), OP(device_getTamperStatus),
  OP(device_loadCertCA), OP(device_isTTK), OP(device_isSRED), OP(device_getKeyStatus),
  OP(device_getKeyStatus_old), OP(device_getKeyStatus_new), OP(device_getDRS),
  OP(device_verifyBackdoorKey), OP(device_selfCheck), OP(device_getMAC_KSN_Len),
  OP(device_getMAC_KSN), OP(device_getDeviceMAC_KSN), OP(device_getHalvardProKSN_Len),
  OP(device_getHalvardProKSN), OP(device_loadDataEncryptionKey), OP(config_getSerialNumber_Len),
  OP(config_getSerialNumber), OP(config_getModelNumber_Len), OP(config_getModelNumber),
  OP(config_setLEDController), OP(config_getLEDController), OP(config_setBeeperController),
  OP(config_getBeeperController), OP(config_setEncryptionControl), OP(config_getEncryptionControl),
  OP(device_rrcInstallApp), OP(device_rrcRunApp), OP(device_rrcUninstallApp), OP(device_rrcConnect),
  OP(device_rrcDisconnect), OP(device_toSDCard), OP(device_getDriveFreeSpace),
  OP(device_listDirectory), OP(device_createDirectory), OP(device_deleteDirectory),
  OP(device_transferFile), OP(device_deleteFile), OP(device_readFileFromSD), OP(device_playAudio),
  OP(device_stopAudio), OP(device_getAudioVolume), OP(device_setAudioVolume), OP(felica_poll),
  OP(felica_read), OP(felica_write), OP(felica_requestService), OP(felica_authentication),
  OP(felica_readWithMac), OP(felica_writeWithMac), OP(felica_SendCommand), OP(ws_requestCSR),
  OP(ws_loadSSLCert), OP(ws_deleteSSLCert), OP(ws_revokeSSLCert), OP(ws_getCertChainType),
  OP(ws_updateRootCertificate), OP(ctls_setApplicationData), OP(ctls_retrieveApplicationData),
  OP(ctls_retrieveAIDList), OP(ctls_removeApplicationData), OP(ctls_removeAllApplicationData),
  OP(ctls_retrieveTerminalData), OP(ctls_setTerminalData), OP(ctls_setCAPK), OP(ctls_retrieveCAPK),
  OP(ctls_retrieveCAPKRIDList), OP(ctls_retrieveCAPKRIDIndexes), OP(ctls_retrieveCAPKList),
  OP(ctls_removeCAPK), OP(ctls_removeAllCAPK), OP(ctls_setConfigurationGroup),
  OP(ctls_getConfigurationGroup), OP(ctls_getAllConfigurationGroups),
  OP(ctls_removeConfigurationGroup), OP(ctls_resetConfigurationGroup),
  OP(ctls_displayOnlineAuthResult), OP(emv_getEMVKernelVersion), OP(emv_getEMVKernelVersion_Len),
  OP(emv_getEMVKernelCheckValue), OP(emv_getEMVConfigurationCheckValue), OP(emv_setApplicationData),
  OP(emv_setApplicationDataTLV), OP(emv_retrieveApplicationData), OP(emv_retrieveAIDList),
  OP(emv_removeApplicationData), OP(emv_removeAllApplicationData), OP(emv_retrieveTerminalData),
  OP(emv_setTerminalData), OP(emv_removeTerminalData), OP(emv_setTerminalMajorConfiguration),
  OP(emv_retrieveCAPK), OP(emv_setCAPK), OP(emv_removeCAPK), OP(emv_removeAllCAPK),
  OP(emv_retrieveCAPKList), OP(emv_retrieveCAPKRIDIndexes),
  OP(emv_retrieveInterfaceDeviceSerialNumber), OP(emv_retrieveInterfaceDeviceSerialNumber_Len),
  OP(emv_setInterfaceDeviceSerialNumber), OP(emv_retrieveTerminalID),
  OP(emv_retrieveTerminalID_Len), OP(emv_setTerminalID), OP(emv_retrieveCRL), OP(emv_setCRL),
  OP(emv_removeCRL), OP(emv_removeAllCRL), OP(emv_retrieveCRLStatus), OP(emv_retrieveExceptionList),
  OP(emv_setException), OP(emv_removeException), OP(emv_removeAllExceptions),
  OP(emv_retrieveExceptionLogStatus), OP(emv_retrieveTransactionLog),
  OP(emv_retrieveTransactionLogStatus), OP(emv_removeTransactionLog), OP(device_SendDataCommandVAQ),
  OP(device_SendDataCommand), OP(device_SendDataCommandEJK), OP(device_sendRiziDuviandP2_ext),
  OP(device_sendRiziDuviandP3_ext), OP(device_queryFile),
  OP(screenList), OP(objectList), OP(objectsByName), OP(objectsById), OP(lcd_clearDisplay), OP(lcd_savePrompt), OP(lcd_displayPrompt),
  OP(lcd_displayMessage), OP(lcd_enableBacklight), OP(lcd_getBacklightStatus), OP(lcd_setBacklight),
  OP(lcd_resetInitialState), OP(lcd_customDisplayMode), OP(lcd_setForeBackColor),
  OP(lcd_captureSignature), OP(lcd_setBackgroundImage), OP(lcd_setDisplayImage),
  OP(lcd_startSlideShow), OP(lcd_cancelSlideShow), OP(lcd_displayText), OP(lcd_displayText_Len),
  OP(lcd_displayParagraph), OP(lcd_displayButton), OP(lcd_displayButton_Len), OP(lcd_createList),
  OP(lcd_createList_Len), OP(lcd_addItemToList), OP(lcd_createInputField),
  OP(lcd_createInputField_Len), OP(lcd_getSelectedListItem), OP(lcd_getSelectedListItem_Len),
  OP(lcd_getInputFieldValue), OP(lcd_clearEventQueue), OP(lcd_getInputEvent),
  OP(lcd_getInputEvent_Len), OP(lcd_createScreen), OP(lcd_cloneScreen), OP(lcd_destroyScreen),
  OP(lcd_showScreen), OP(lcd_getActiveScreen), OP(lcd_storeScreenInfo), OP(lcd_loadScreenInfo),
  OP(lcd_clearScreenInfo), OP(lcd_linkUIWithTransactionMessageId), OP(lcd_addButton),
  OP(lcd_addEthernet), OP(lcd_addLED), OP(lcd_addText), OP(lcd_addImage), OP(lcd_addVideo),
  OP(lcd_addExtVideo), OP(lcd_addItem), OP(lcd_updateLabel), OP(lcd_updateColor),
  OP(lcd_updatePosition), OP(lcd_removeItem), OP(lcd_getButtonEvent), OP(lcd_queryScreenbyName),
  OP(lcd_queryScreenbyID),
  OP(keyInjection), OP(worldPaySale), OP(worldNetSale), OP(forwarding), OP(cancelWorldPay),
  OP(cancelWorldNet), OP(httpRequest), OP(ftpDownload), OP(mail), OP(jsonConfiguration),
  OP(appDownload), OP(L2_startTransaction), OP(L2_completeTransaction),
  OP(L2_retrieveTransactionResult), OP(L2_allowFallback), OP(L2_continueTransaction),
  OP(L2_displayOnlineAuthResult), OP(L2_cancelTransaction), OP(L2_callbackResponseMenu),
  OP(L2_ctls_retrieveApplicationData), OP(L2_ctls_setApplicationData),
  OP(L2_ctls_removeApplicationData), OP(L2_ctls_removeAllApplicationData),
  OP(L2_ctls_retrieveAIDList), OP(L2_ctls_retrieveTerminalData), OP(L2_ctls_setTerminalData),
  OP(L2_ctls_retrieveCAPK), OP(L2_ctls_setCAPK), OP(L2_ctls_removeCAPK), OP(L2_ctls_removeAllCAPK),
  OP(L2_ctls_retrieveCAPKList), OP(L2_setConfigurationGroup), OP(L2_getConfigurationGroup),
  OP(L2_getAllConfigurationGroups), OP(L2_removeConfigurationGroup),
  OP(L2_retrieveApplicationData), OP(L2_setApplicationData), OP(L2_setApplicationDataTLV),
  OP(L2_removeApplicationData), OP(L2_removeAllApplicationData), OP(L2_retrieveAIDList),
  OP(L2_retrieveTerminalData), OP(L2_setTerminalData), OP(L2_retrieveCAPK), OP(L2_setCAPK),
  OP(L2_removeCAPK), OP(L2_removeAllCAPK), OP(L2_retrieveCAPKList), OP(L2_retrieveCRL),
  OP(L2_retrieveCRLStatus), OP(L2_retrieveExceptionList), OP(L2_setException),
  OP(L2_removeException), OP(L2_removeAllExceptions), OP(L2_retrieveExceptionLogStatus),
  OP(L2_removeTransactionLog), OP(L2_retrieveTransactionLogStatus), OP(L2_retrieveTransactionLog),
  OP(L2_getEMVKernelVersion), OP(L2_getEMVKernelCheckValue), OP(L2_getEMVConfigurationCheckValue),
  OP(L2_setCRLEntry), OP(L2_removeCRLEntry), OP(L2_removeAllCRLEntries),
  OP(device_controlUserInterface), OP(imageUpdate), OP(uxaCommand), OP(firmwareCommand),
  OP(ejkCommand), OP(uxaCommandForData), OP(uxaCommandForAck), OP(directZrgCommand),
  OP(DoZRGCMD_str), OP(DoZRGP1CMD_str), OP(DoZRGP3CMD_str), OP(sendZRGCommand),
  OP(DoCMD_data_noback), OP(DoCMD_data_back_OKdata), OP(DoCMD_data_justSend),
  OP(DoCMD_data_justRead), OP(processReceivedData), OP(parserEMVCallback), OP(authenticationStep),
  OP(completionStep), OP(slotRead), OP(slotExchange), OP(slotWrite),
};
// clang-format on

/// Whether the operation reads what is waiting on the link, without a command of its own.
bool givesBackWhatWaits(const Operation& operation) {
  constexpr std::string_view kReadsOnly[] = {"DoCMD_data_justRead;", "slotRead;"};
  return std::ranges::find(kReadsOnly, operation.name) != std::end(kReadsOnly);
}

/// Whether the operation may rightly lose a pushed card, or take it for its own reply: it cancels,
/// changes a mode of the reader or its thread, or reads any frame.
bool unsettlesPushes(const Operation& operation) {
  constexpr std::string_view kUnsettling[] = {"device_setPollMode;",
                                              "device_setBurstMode;",
                                              "icc_enable;",
                                              "icc_disable;",
                                              "update;",
                                              "imageUpdate;",
                                              "logDownload;",
                                              "appDownload;",
                                              "DoZRGCMD_str;",
                                              "DoZRGP1CMD_str;",
                                              "DoZRGP3CMD_str;",
                                              "sendZRGCommand;",
                                              "directZrgCommand;",
                                              "uxaCommand;",
                                              "firmwareCommand;",
                                              "ejkCommand;",
                                              "uxaCommandForData;",
                                              "uxaCommandForAck;",
                                              "DoCMD_data_noback;",
                                              "DoCMD_data_back_OKdata;",
                                              "DoCMD_data_justSend;",
                                              "DoCMD_data_justRead;",
                                              "device_SendDataCommand;",
                                              "device_SendDataCommandVAQ;",
                                              "device_SendDataCommandEJK;",
                                              "device_sendRiziDuviandP2_ext;",
                                              "device_sendRiziDuviandP3_ext;",
                                              "slotRead;",
                                              "slotExchange;",
                                              "slotWrite;",
                                              "processReceivedData;",
                                              "parserEMVCallback;"};
  return operation.name.find("ancel") != std::string_view::npos ||
         std::ranges::find(kUnsettling, operation.name) != std::end(kUnsettling);
}

/// Whether the operation sends frames that the caller made, or reads of its own accord.
bool sendsCallersFrames(const Operation& operation) {
  constexpr std::string_view kCallersFrames[] = {"DoZRGCMD_str;",
                                                 "DoZRGP1CMD_str;",
                                                 "DoZRGP3CMD_str;",
                                                 "sendZRGCommand;",
                                                 "directZrgCommand;",
                                                 "device_SendDataCommandVAQ;",
                                                 "device_SendDataCommand;",
                                                 "device_sendRiziDuviandP2_ext;",
                                                 "device_sendRiziDuviandP3_ext;",
                                                 "DoCMD_data_justSend;",
                                                 "slotExchange;",
                                                 "slotWrite;",
                                                 "uxaCommand;",
                                                 "firmwareCommand;",
                                                 "ejkCommand;",
                                                 "uxaCommandForData;",
                                                 "uxaCommandForAck;",
                                                 "DoCMD_data_noback;",
                                                 "DoCMD_data_back_OKdata;",
                                                 "device_SendDataCommandEJK;"};
  return std::ranges::find(kCallersFrames, operation.name) != std::end(kCallersFrames);
}

/// Whether the operation may stop the auto-poll thread for good, with all that it kept.
bool losesPushes(const Operation& operation) {
  return operation.name == "removal;" || operation.name == "arrival;" ||
         operation.name == "reopening;";
}

/// A call is an operation's number, or its name and ';', then its arguments, then a pause.
void call(Cursor& calls, int room) {
  const auto named = std::ranges::find_if(kOperations, [&](const Operation& operation) {
    return calls.consume(asBytes(operation.name));
  });
  const Operation& operation =
      named != std::end(kOperations) ? *named : kOperations[calls.be16() % std::size(kOperations)];
  Arguments arguments{calls, room};
  const uint16_t first = script->nextNumber();
  if (losesPushes(operation)) pushes->lose();
  const bool unsettles = unsettlesPushes(operation);
  if (unsettles) pushes->unsettle();
  script->setSendsCallersFrames(sendsCallersFrames(operation));
  operation.run(arguments);
  script->setSendsCallersFrames(false);
  if (unsettles) pushes->settled();
  arguments.checkResults();
  if (!givesBackWhatWaits(operation)) {
    for (const Bytes result : arguments.results()) checkNumbers(result, first);
  }
  sleepFor(calls.u8() * kTick);
}

/// The auto-poll thread delivers on its next passes what other reads kept for it. A reply that said
/// that more frames follow, which nobody read, keeps it off the link until the next command, whose
/// drain meets what waits there.
void awaitPushedCards(Pushes& pushed) {
  const auto delivered = [&] { return pushed.allDelivered(); };
  if (!sleepUntil(kLongestDelivery, delivered) && isCommandRunning()) {
    pushed.unsettle();
    device_pingDevice();
    pushed.settled();
  }
  FUZZ_CHECK(sleepUntil(kLongestDelivery, delivered));
}

void openReader(int type) {
  for (const char* const address : {"NVK_WORLDPAY_TRANSACTION_URL", "NVK_WORLDPAY_SERVICES_URL",
                                    "NVK_WORLDNET_URL", "NVK_RKI_URL"}) {
    NVK_setSetting(address, kNowhere);
  }
  NVK_setSetting("NVK_WORLDPAY_TRANSACTION_XMLNS", "urn:t");
  device_setSDKWaitTime((modes & kWaitsBriefly) != 0 ? 1 : 6);
  config_setCmdTimeOutDuration(300);
  emv_setAutoAuthenticateTransaction((modes & kTakesStepsItself) != 0);
  emv_setAutoCompleteTransaction((modes & kTakesStepsItself) != 0);
  PassThroughModeOn = fwInitialized = isTZ2150 = false;
  isTZ7190 = (modes & kIsTz7190) != 0;

  device_setVAQ2DevicesConfigs(sim::kDeviceList.data(), lengthOf(sim::kDeviceList));
  FUZZ_CHECK(device_init() == 0 && device_getCurrentDeviceType() == type);
  registerCallbacks();
  if ((modes & kSendsConnectCommands) != 0) device_setCurrentDevice(type);
}

/// A close that a re-plug follows is made again: the reader may answer the close's stop with a
/// re-plug, whose arrival opens the link, as an arrival does whenever none is open.
constexpr int kMostCloses = 3;

void closeAndCheckIdle() {
  for (int closes = 0; closes < kMostCloses && (closes == 0 || replugsUnderWay > 0); ++closes) {
    awaitReplugs();
    device_close();
  }
  FUZZ_CHECK(awaitWorkers(10s));
  FUZZ_CHECK(!isMSRBusy && !isPINBusy && !isCMRBusy && !s_stopThread);
  FUZZ_CHECK(!startCTLSTransaction && !startMSRTransaction && !startCameraFunction);
  FUZZ_CHECK(!s_cmd_flag && !startComplete && !isCancelUnderWay() && !set1secTimeout);
  FUZZ_CHECK(!isThreadRunnning && !isPolling && !isReplyAwaited());
  FUZZ_CHECK(sim::openHandles() == 0);
  worldPayRecords.clear();
}

}  // namespace

FUZZ_TARGET(input) {
  Cursor cursor{input};
  const auto& products = sim::productsByType();
  const auto known = products.lower_bound(cursor.u8() % (products.rbegin()->first + 1));
  modes = cursor.u8();
  const int room = cursor.be16() % (2 * sizeof s_cmd);

  constexpr auto kSeparator = "FE FE"_hex;
  const Bytes rest = cursor.rest();
  Cursor calls{cursor.take(std::ranges::search(rest, kSeparator).begin() - rest.begin())};
  cursor.consume(kSeparator);
  Script moves{cursor.rest()};
  script = &moves;
  Pushes pushed{known->first};
  pushes = &pushed;
  LastEvents last;
  lastEvents = &last;

  productId = known->second;
  readerType = known->first;
  resultRoom = room;
  reader = &sim::plug(known->second);
  reader->on("", [&](const sim::Request& request) { return moves.answer(request); });
  // The connect-time commands change the reader's modes and start its thread.
  pushed.unsettle();
  openReader(known->first);
  pushed.settled();
  for (int count = 0; count < kMostCalls && !calls.atEnd(); ++count) call(calls, room);
  awaitReplugs();
  awaitPushedCards(pushed);
  closeAndCheckIdle();
  sim::clearBus();
}

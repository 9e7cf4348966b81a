// The file store and the SD card of TZ9120 and VAQ2 readers.

#include "admin/file_protocol.h"
#include "link/command_gates.h"
#include "link/frame_series.h"
#include "norvik/files.h"

using namespace nvk;

namespace {

constexpr ReaderSet kFileStores = kTz9120 | kVaq2;

/// A command with one form for the reader's own store and one for its SD card.
struct StoreCommand {
  constexpr ZrgCommand to(bool sdCard) const { return sdCard ? onSdCard : internal; }

  ZrgCommand internal;
  ZrgCommand onSdCard;
};
constexpr StoreCommand kDeleteFile{{0x83, 0x1F}, {0x83, 0x34}};
constexpr StoreCommand kListDirectory{{0x83, 0x22}, {0x83, 0x35}};
constexpr StoreCommand kWriteFile{{0x83, 0x24}, {0x83, 0x33}};
constexpr StoreCommand kQueryFile{{0x83, 0x32}, {0x83, 0x36}};
constexpr ZrgCommand kFreeSpace{0x83, 0x23};
constexpr ZrgCommand kCreateDirectory{0x83, 0x25};
constexpr ZrgCommand kDeleteDirectory{0x83, 0x26};
constexpr ZrgCommand kReadSdFile{0x83, 0x39};

constexpr size_t kTz9120BlockSize = 2000;
constexpr size_t kVaq2BlockSize = 1000;
constexpr int kSdBlockSize = 4000;

constexpr int kLargestTz9120File = 461'000;
constexpr int kLargestVaq2File = 65'536;
constexpr int kGenerationWithoutLimit = 3;
constexpr int kLongestFileName = 127;
constexpr int kLongestTz7190Name = 32;
constexpr int kLargestSdPosition = 99'999'999;
constexpr size_t kFileInfoSize = 6;

constexpr Millis kListingPatience = 100ms;
constexpr Millis kSdPatience = 1000ms;

constexpr std::string_view kTz9120SdRoot = "SD://";
constexpr std::string_view kEmptyListing = "{EMPTY}";

std::atomic<bool> toSDCard;

// ---- To the reader

/// 0 when the reader can take a file of that size.
int checkRoom(bool isTz9120, bool sdCard, int size) {
  if (!isTz9120) {
    const bool unlimited = sdCard || device_getCurrentGen() == kGenerationWithoutLimit;
    return unlimited || size <= kLargestVaq2File ? kOk : kBadArgument.zrg;
  }
  if (size > kLargestTz9120File) return kBadArgument.zrg;

  int freeSpace = 0;
  int unused = 0;
  if (const int failure = device_getDriveFreeSpace(&freeSpace, &unused)) return failure;
  return freeSpace < size ? ZRG_STATUS_NO_DRIVE_SPACE : kOk;
}

int sendPackets(ZrgCommand command, const FilePackets& packets) {
  for (size_t index = 0; index < packets.count(); ++index) {
    const ZrgReply reply = exchangeZrg(command, packets.packet(index));
    if (const int failure = reply.codeRequiring(1)) return failure;
    if (reply.status() != kOk) return readerError(reply.status());
  }
  return kOk;
}

// ---- From the reader

/// Joins the pieces of a reply in the caller's buffer.
class Collector {
 public:
  explicit Collector(OutBuffer out) : room_(out.room()) {}

  void append(Bytes content) {
    require(content.size() <= room_.size() - size_);
    if (fits_) size_ += copyCut(room_.subspan(size_), content);
  }

  /// Another condition under which the reply counts as fitting.
  void require(bool condition) { fits_ = fits_ && condition; }

  bool fits() const { return fits_; }
  int size() const { return static_cast<int>(size_); }
  int capacity() const { return lengthOf(room_); }

 private:
  MutableBytes room_;
  size_t size_ = 0;
  bool fits_ = true;
};

/// Nothing for a frame that came cut short: its piece would leave a hole.
std::optional<FilePiece> pieceOf(ZrgFrame frame) {
  return frame.isComplete() ? parseFilePiece(frame.data()) : std::nullopt;
}

bool continuesListing(ZrgFrame frame) {
  const std::optional<FilePiece> piece = pieceOf(frame);
  return piece && piece->moreFollow;
}

int copyEmptyListing(OutBuffer out) {
  return out.storeText(kEmptyListing) ? kOk : kBufferTooSmall.zrg;
}

int listTz9120Directory(Bytes request, OutBuffer out) {
  const ZrgReply reply = sendZrg(kListDirectory.internal, request);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  return reply.data().empty() ? copyEmptyListing(out) : reply.copyTextTo(out);
}

int listVaq2Directory(ZrgCommand command, Bytes request, OutBuffer out) {
  Collector listing{out};
  for (FrameSeries frames{command, request, kListingPatience, continuesListing};; frames.next()) {
    if (frames.failure() != kOk) return kFailed;
    if (frames.isRefusal()) return readerError(frames.frame().status());
    const std::optional<FilePiece> piece = pieceOf(frames.frame());
    if (!piece) return kFailed;
    listing.append(piece->content);
    if (!listing.fits()) {
      frames.skipRest();
      return kBufferTooSmall.zrg;
    }
    if (!piece->moreFollow) break;
  }

  if (listing.size() == 0) return copyEmptyListing(out);
  out.setLength(listing.size());
  return kOk;
}

/// How the reader answered a block of a read.
struct BlockAnswer {
  int status = kOk;
  bool atEnd = false;  ///< The file holds nothing from the block's offset on.
};

/// Nothing when the block did not come whole.
std::optional<BlockAnswer> readSdBlock(Bytes request, Collector& file) {
  std::optional<int> seriesLimit;  // A block in several frames names it in the first.
  for (FrameSeries frames{kReadSdFile, request, kSdPatience};; frames.next()) {
    if (frames.failure() != kOk) return std::nullopt;
    if (frames.isRefusal()) return BlockAnswer{readerError(frames.frame().status())};
    const std::optional<FilePiece> piece = pieceOf(frames.frame());
    if (!piece) return std::nullopt;
    const bool isLast = frames.frame().status() == kOk;
    // A frame without data closes a series; as the whole answer it says that the file has ended.
    if (!seriesLimit && frames.frame().data().empty()) {
      return isLast ? std::optional{BlockAnswer{.atEnd = true}} : std::nullopt;
    }

    file.require(piece->number <= file.capacity());
    file.append(piece->content);
    file.require(!seriesLimit || file.size() <= *seriesLimit);
    if (!file.fits()) {
      frames.skipRest();
      return std::nullopt;
    }
    if (isLast) return BlockAnswer{};
    seriesLimit = seriesLimit.value_or(piece->number);
  }
}

int readSdFile(Bytes location, int offset, int length, OutBuffer out) {
  const PollerHandOff betweenBlocks;
  Collector file{out};
  out.setLength(0);

  int result = kOk;
  for (int done = 0; done < length; done += kSdBlockSize) {
    Payload request{location};
    request.decimal(offset + done).u8(0).decimal(std::min(kSdBlockSize, length - done));
    const std::optional<BlockAnswer> answer = readSdBlock(request, file);
    if (!file.fits()) return kBufferTooSmall.zrg;
    if (!answer) return kFailed;
    if (answer->atEnd) break;
    if (answer->status != kOk) {
      // After the first block a refusal is how the end of the file shows.
      if (done == 0) result = answer->status;
      break;
    }
  }
  out.setLength(file.size());
  return result;
}

/// A file of a TZ7190, as the caller names it.
struct FileLocation {
  bool valid() const {
    return isName(directory, directoryLen, 0, kLongestTz7190Name) &&
           isName(name, nameLen, 1, kLongestTz7190Name);
  }

  Payload fields() const {
    return Payload{}.cString(textOf(directory, directoryLen)).cString(textOf(name, nameLen));
  }

  const char* directory;
  int directoryLen;
  const char* name;
  int nameLen;
};

}  // namespace

void device_toSDCard(int enable) { toSDCard = enable == 1; }

int device_getDriveFreeSpace(int* freeSpace, int* secondFigure) {
  const Gate gate =
      zrgCommandGate(kTz9120).arguments(freeSpace != nullptr && secondFigure != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kFreeSpace);
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  if (reply.frame().announcedLength() > kShortReply - kZrgOverhead) return kBufferTooSmall.zrg;

  Cursor cursor{reply.data()};
  *freeSpace = leadingNumber(cursor.cString());
  *secondFigure = leadingNumber(cursor.cString());
  return kOk;
}

int device_listDirectory(const char* path, int pathLen, int option, int onSDCard, char* listing,
                         int* listingLen) {
  const OutBuffer out{listing, listingLen};
  const Gate gate = zrgCommandGate(kFileStores)
                        .arguments(isName(path, pathLen, 0) && isSwitch(option) &&
                                   isSwitch(onSDCard) && out.capacity() > 0);
  if (gate.refused()) return gate.code();

  Payload request;
  request.decimal(option).cString("0");
  if (gate.is(kTz9120) && onSDCard != 0) request.text(kTz9120SdRoot);
  request.cString(textOf(path, pathLen));
  return gate.is(kTz9120) ? listTz9120Directory(request, out)
                          : listVaq2Directory(kListDirectory.to(onSDCard != 0), request, out);
}

int device_createDirectory(const char* path, int pathLen) {
  const std::optional<std::string_view> directory = nameOf(path, pathLen, 1);
  const Gate gate = zrgCommandGate(kTz9120).arguments(directory.has_value());
  return sendThrough(gate, kCreateDirectory, Payload{}.cString(directory.value_or("")));
}

int device_deleteDirectory(const char* path, int pathLen) {
  const Gate gate = zrgCommandGate(kFileStores).arguments(isName(path, pathLen, 0));
  return sendThrough(gate, kDeleteDirectory, Payload{}.cString(textOf(path, pathLen)));
}

int device_deleteFile(const char* name, int nameLen) {
  const std::optional<std::string_view> file = nameOf(name, nameLen, 1);
  const Gate gate = zrgCommandGate(kFileStores).arguments(file.has_value());
  return sendThrough(gate, kDeleteFile.to(toSDCard), Payload{}.cString(file.value_or("")));
}

int device_transferFile(const char* name, int nameLen, const uint8_t* data, int dataLen) {
  const Bytes content = bytes(data, dataLen);
  const Gate gate = zrgCommandGate(kFileStores)
                        .arguments(isName(name, nameLen, 1, kLongestFileName) && !content.empty());
  if (gate.refused()) return gate.code();

  const PollerHandOff wholeTransfer;
  const bool sdCard = toSDCard;
  if (const int refusal = checkRoom(gate.is(kTz9120), sdCard, dataLen)) return refusal;
  const size_t blockSize = gate.is(kTz9120) ? kTz9120BlockSize : kVaq2BlockSize;
  return sendPackets(kWriteFile.to(sdCard), {textOf(name, nameLen), content, blockSize});
}

int device_queryFile(const char* directory, int directoryLen, const char* name, int nameLen,
                     int* exists, uint8_t* info, int* infoLen, char* text, int* textLen) {
  const FileLocation file{directory, directoryLen, name, nameLen};
  const Gate gate =
      zrgCommandGate(kVaq2)
          .require(isTZ7190, kNoSuchCommand)
          .arguments(file.valid() && exists != nullptr && infoLen != nullptr && textLen != nullptr);
  if (gate.refused()) return gate.code();

  const ZrgReply reply = sendZrg(kQueryFile.to(toSDCard), file.fields());
  if (const int failure = reply.codeRequiring(kZrgHeaderSize + 1)) return failure;
  Cursor cursor{reply.data()};
  *exists = cursor.u8();
  if (*exists != 1) {
    *infoLen = *textLen = 0;
    return kOk;
  }

  const Bytes details = cursor.take(kFileInfoSize);
  if (!cursor.ok()) return kFailed;
  const bool fits = OutBuffer{info, infoLen}.store(details) &&
                    OutBuffer{text, textLen}.storeText(cursor.cString());
  return fits ? kOk : kBufferTooSmall.zrg;
}

int device_readFileFromSD(const char* directory, int directoryLen, const char* name, int nameLen,
                          int offset, int length, uint8_t* data, int* dataLen) {
  const FileLocation file{directory, directoryLen, name, nameLen};
  const OutBuffer out{data, dataLen};
  const Gate gate =
      zrgCommandGate()
          .noCardRead(kContactlessBusy.zrg)
          .serves(kVaq2, kNoSuchCommand)
          .require(isTZ7190, kNoSuchCommand)
          .arguments(file.valid() && out.valid() && inRange(offset, 0, kLargestSdPosition) &&
                     inRange(length, 0, kLargestSdPosition));
  return gate.refused() ? gate.code() : readSdFile(file.fields(), offset, length, out);
}

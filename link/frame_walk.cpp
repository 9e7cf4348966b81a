#include "link/frame_walk.h"

#include "link/notices.h"

namespace nvk {
namespace {

constexpr size_t kCheckValueSize = 2;

/// Whether the check value at the end of the frame is right; a reader sends its high byte first.
bool checkValueHolds(Bytes frame) {
  const size_t covered = frame.size() - kCheckValueSize;
  return crc16(frame.first(covered)) == Cursor{frame}.skip(covered).be16();
}

FirstFrame cutFrame(Bytes assembled) { return {withoutTrailingZeros(assembled), false}; }

/// A ZRG frame is whole when its bytes came up to its check value, which the host does not
/// examine and whose zeros the padding may have stood in for; or when zeros in its data are shown
/// by the check value to be its own. One that ends inside its header is a short frame, which its
/// reader judges by its size.
FirstFrame zrgFrameOf(Bytes assembled) {
  const size_t came = withoutTrailingZeros(assembled).size();
  // Zeros in the place of its length are padding: a frame that ends before it announces nothing,
  // and is as short as it came.
  if (came < kZrgHeaderSize) return {assembled.first(came)};
  const size_t size = ZrgFrame{assembled}.announcedLength() + kZrgOverhead;
  if (assembled.size() < size) return cutFrame(assembled);
  const Bytes frame = assembled.first(size);
  if (came + kCheckValueSize < size && !checkValueHolds(frame)) return cutFrame(assembled);
  return {frame};
}

/// The size of a UXA frame at the start of the bytes; 0 when they hold none whose end is where its
/// length says.
size_t uxaFrameSize(Bytes assembled) {
  if (byteAt(assembled, 0) != kStx) return 0;
  const size_t size = Cursor{assembled}.skip(1).le16() + kUxaOverhead;
  return size <= assembled.size() && assembled[size - 1] == kEtx ? size : 0;
}

}  // namespace

FirstFrame firstFrameOf(Bytes assembled) {
  const ZrgFrame zrg{assembled};
  if (zrg.hasMagic() || zrg.hasProtocol3Magic()) return zrgFrameOf(assembled);
  // Zeros that the end of a display frame lacks went with the padding: they are still its own.
  if (const size_t size = bareNoticeSize(assembled)) return {slice(assembled, 0, size)};
  if (const size_t size = uxaFrameSize(assembled)) return {assembled.first(size)};
  return {withoutTrailingZeros(assembled)};
}

Bytes withoutPadding(Bytes assembled) {
  size_t end = 0;
  forEachFrame(assembled, [&end](const FirstFrame& frame, size_t at) {
    end = at + frame.bytes.size();
    return true;
  });
  return assembled.first(end);
}

Bytes ejkWithoutPadding(Bytes assembled) {
  const Bytes trimmed = withoutPadding(assembled);
  // A reply that ends 03 03 is whole: its LRC happens to be 03.
  const bool lrcIsZero =
      isAcceptedEjkReply(trimmed) && lrc(trimmed) == 0 && trimmed[trimmed.size() - 2] != kEtx;
  return slice(assembled, 0, trimmed.size() + (lrcIsZero ? 1 : 0));
}

}  // namespace nvk

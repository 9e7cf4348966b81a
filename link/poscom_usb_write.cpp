// Cutting a frame into HID output reports.

#include <mutex>

#include "link/flags.h"
#include "link/reader_set.h"
#include "link/usb_slot.h"

namespace nvk {
namespace {

struct Piece {
  size_t size;
  bool first;
  bool last;
};

struct ReportForm {
  size_t pieceSize;
  uint8_t (*marker)(Piece);  ///< Null where the reports have no marker byte.
};

uint8_t uxaMarker(Piece piece) { return lowByte(piece.size | (piece.last ? 0 : kUxaMoreFollows)); }

uint8_t zrgMarker(Piece piece) {
  if (piece.first) return piece.last ? kZrgOnlyPiece : kZrgFirstPiece;
  return piece.last ? kZrgLastPiece : kZrgMiddlePiece;
}

uint8_t plainZrgMarker(Piece piece) { return piece.last ? kZrgOnlyPiece : kZrgFirstPiece; }

uint8_t zeroMarker(Piece /*piece*/) { return 0; }

ReportForm currentReportForm() {
  const int type = device_getCurrentDeviceType();
  if (type == NVK_DEVICE_GRAVIK2_HID) return {kEjkPieceSize, zeroMarker};
  if (type == NVK_DEVICE_GRAVIK2_KB) return {kEjkPieceSize, nullptr};
  return {kPieceSize, kUxaReaders.has(type) && !RK9PassThroughModeOn ? uxaMarker : zrgMarker};
}

int writeReports(UsbSlot* slot, const uint8_t* data, int length, ReportForm form) {
  if (slot == nullptr || !isRange(data, length)) return kTransportError;
  const Bytes frame = bytes(data, length);
  const size_t markerSize = form.marker != nullptr ? 1 : 0;

  const std::lock_guard lock{hidLock};
  for (size_t offset = 0;; offset += form.pieceSize) {
    const Bytes piece = slice(frame, offset, form.pieceSize);
    const bool last = offset + piece.size() == frame.size();

    Report report{};
    if (form.marker != nullptr) report[0] = form.marker({piece.size(), offset == 0, last});
    copyCut(MutableBytes{report}.subspan(markerSize), piece);

    const int written = writeReport(*slot, slice(report, 0, markerSize + form.pieceSize));
    if (written < 0 || (written == 0 && !last)) return kTransportError;
    if (last) return written;
  }
}

}  // namespace
}  // namespace nvk

using namespace nvk;

int WriteUsb(UsbSlot* slot, const uint8_t* frame, int length) {
  return writeReports(slot, frame, length, currentReportForm());
}

int WriteZRGUsb(UsbSlot* slot, const uint8_t* frame, int length) {
  return writeReports(slot, frame, length, {kPieceSize, plainZrgMarker});
}

int WriteKBUsb(UsbSlot* /*slot*/, const uint8_t* /*frame*/, int /*length*/) { return 0; }

// What the PDF text helper answers for each document it is sent: frames of text, then one end.
//
// A frame is a length (4 bytes, in the machine's own order: both ends run on one machine) and
// that many bytes of text, at most kPdfFrameMax. Two lengths that no frame has end a document:
// kPdfWhole once every page was written, kPdfNoText when the document gives no text (unreadable,
// damaged, locked, too large). A helper that ends in the middle of a document (a limit reached,
// a crash) ends the stream instead.
#pragma once

#include <cstddef>
#include <cstdint>

namespace content {

inline constexpr uint32_t kPdfWhole = 0xFFFFFFFF;
inline constexpr uint32_t kPdfNoText = 0xFFFFFFFE;
inline constexpr size_t kPdfFrameMax = size_t(1) << 20;

}  // namespace content

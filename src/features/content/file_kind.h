// How the content search reads a file, told by its name alone.
//
// The extension is the text after the last "." of the last path component (after the last "/"
// or "\"), ASCII letters folded to lower case; a name without a dot, or ending in one, has none.
// "pdf" is read through the PDF text extractor, "docx", "xlsx" and "pptx" through the Office
// extraction, everything else as raw bytes. A bare ".pdf" counts as a PDF; the folder a file
// lies in never matters.
#pragma once

#include <string_view>

namespace content {

enum class FileKind { kRaw, kPdf, kDocx, kXlsx, kPptx };

FileKind kind_of(std::string_view path);

// The extension of an Office kind ("docx", "xlsx", "pptx"); empty for the others.
std::string_view office_extension(FileKind kind);

}  // namespace content

/*
 * Maps a path's last component to how the content search reads it, and an Office kind back to its
 * extension.
 */
#include "features/content/file_kind.h"

#include "base/path/path_rules.h"
#include "base/text/ascii.h"

namespace content {

FileKind kind_of(std::string_view path) {
  const std::string_view name = paths::base_name(path);
  // The last dot counts, so "report.v2.PDF" gives "PDF" and reads as a PDF; a name ending in a dot
  // leaves an empty extension, which falls through to raw.
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return FileKind::kRaw;
  const std::string_view ext = name.substr(dot + 1);
  if (text::ascii_iequals(ext, "pdf")) return FileKind::kPdf;
  if (text::ascii_iequals(ext, "docx")) return FileKind::kDocx;
  if (text::ascii_iequals(ext, "xlsx")) return FileKind::kXlsx;
  if (text::ascii_iequals(ext, "pptx")) return FileKind::kPptx;
  return FileKind::kRaw;
}

std::string_view office_extension(FileKind kind) {
  switch (kind) {
    case FileKind::kDocx: return "docx";
    case FileKind::kXlsx: return "xlsx";
    case FileKind::kPptx: return "pptx";
    default: return {};
  }
}

}  // namespace content

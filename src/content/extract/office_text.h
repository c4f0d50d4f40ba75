// The text of Word, Excel and PowerPoint documents (Office Open XML: ZIP archives of XML).
//
// A document's text is the text of the members that carry what a reader sees, appended one
// after the other with no separator: "word/document.xml" of a docx; "xl/sharedStrings.xml" and
// then every "xl/worksheets/sheet..." member of an xlsx; every "ppt/slides/slide..." member of a
// pptx; sheets and slides in the order the archive lists them (so sheet10 may precede sheet2).
//
// Members are stripped of their tags while they are inflated (xml_text.h), so no member is held
// whole and a sheet of hundreds of MiB of XML gives its text like a small one. Two limits keep a
// document bounded: a member inflates to at most `inflated_per_member` bytes (a deflate bomb
// fails there and adds nothing), and the text kept stops at `text` bytes (the first of them are
// kept and no further member is read).
//
// Nothing fails loudly: a file that is no readable archive gives nothing, a member that is
// missing, damaged, fails its CRC check, is not UTF-8 or inflates beyond its limit adds nothing
// while the others are still read, and a document without any text gives nothing, so the
// caller reads such files as raw bytes instead. The module keeps no state; any number of calls
// may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/extract/zip_archive.h"
#include "content/scan_limit.h"

namespace extract {

struct TextLimits {
  // Real members stay far below it; beyond it a member is a deflate bomb.
  uint64_t inflated_per_member = uint64_t(1) << 30;
  // As much as the content search reads of any file.
  uint64_t text = content::kMaxScannedBytes;
};

// The text of the document at path of the given kind ("docx", "xlsx" or "pptx"); none for any
// other kind, an unreadable archive, or a document without text.
std::optional<std::string> office_text(const std::string& path, std::string_view kind, const TextLimits& limits = {});

// Appends the text of the named member to out; nothing when it cannot be read. Stops where out
// reaches limits.text.
void read_part(const ZipArchive& archive, std::string_view name, std::string& out, const TextLimits& limits = {});

bool is_sheet_part(std::string_view name);
bool is_slide_part(std::string_view name);

}  // namespace extract

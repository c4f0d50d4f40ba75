// The text of Word, Excel and PowerPoint documents (Office Open XML: ZIP archives of XML).
//
// A document's text is the text of the members that carry what a reader sees, appended one
// after the other with no separator: "word/document.xml" of a docx; "xl/sharedStrings.xml" and
// then every "xl/worksheets/sheet..." member of an xlsx; every "ppt/slides/slide..." member of a
// pptx; sheets and slides in the order the archive lists them (so sheet10 may precede sheet2).
//
// Nothing fails loudly: a file that is no readable archive gives nothing, a member that is
// missing, damaged, fails its CRC check, is not UTF-8 or inflates beyond kMemberCap adds nothing
// while the others are still read, and a document without any text gives nothing, so the
// caller reads such files as raw bytes instead. The module keeps no state; any number of calls
// may run at once.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "content/extract/zip_archive.h"

namespace extract {

// The most uncompressed bytes read of one member. Real document members stay far below it; a
// larger one is a deflate bomb or nothing a phrase search should hold in memory whole.
inline constexpr uint64_t kMemberCap = uint64_t(64) << 20;

// The text of the document at path of the given kind ("docx", "xlsx" or "pptx"); none for any
// other kind, an unreadable archive, or a document without text.
std::optional<std::string> office_text(const std::string& path, std::string_view kind);

// Appends the text of the named member to out; nothing when it cannot be read.
void read_part(const ZipArchive& archive, std::string_view name, std::string& out);

bool is_sheet_part(std::string_view name);
bool is_slide_part(std::string_view name);

}  // namespace extract

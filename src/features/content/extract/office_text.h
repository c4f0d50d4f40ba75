// The text of Word, Excel and PowerPoint documents (Office Open XML: ZIP archives of XML).
//
// A document's text is the text of the members that carry what a reader sees, appended one
// after the other with no separator: "word/document.xml" of a docx; "xl/sharedStrings.xml" and
// then every "xl/worksheets/sheet..." member of an xlsx; every "ppt/slides/slide..." member of a
// pptx; sheets and slides in the order the archive lists them (so sheet10 may precede sheet2).
//
// Members are stripped of their tags while they are inflated (xml_text.h), so no member is held
// whole and a sheet of hundreds of MiB of XML gives its text like a small one. Three limits keep a
// document bounded: a member inflates to at most `inflated_per_member` bytes (a deflate bomb
// fails there and adds nothing); the members of one archive inflate to at most
// `inflated_per_archive` bytes in all (the member that passes it adds nothing and no further one
// is read), so that many members of a bomb cost no more than one; and the text kept stops at
// `text` bytes (the first of them are kept and no further member is read). An archive whose
// entries share bytes (zip_layout.h) is damaged and gives nothing.
//
// The search's cancel flag, when given, is tested before each member and for every piece
// inflated (64 KiB), so a cancelled search leaves a document at once; what was read so far is
// then of no use to anyone.
//
// The text draws from the process's one memory budget (base/memory_budget.h, by the rule of
// text_share.h): the share is grown before each piece is added, and where the budget has no room
// the text stops as at its limit (the text so far is kept, no further member is read; none at
// all gives nothing, and the file is read raw). The caller that keeps the text gives the share
// it holds for it, which then covers the text after the call, until the caller's next document;
// without one the text is covered while it is made.
//
// The file is opened as scan_limit.h says (a link to a regular file counts as that file), and one
// whose real size is over the scan limit gives nothing: the size the index recorded may be stale. Nothing fails loudly: a file that is no readable archive gives
// nothing (no memory for its directory included), a member that is missing, damaged, fails its
// CRC check, is not UTF-8 or inflates beyond its limit adds nothing while the others are read, and a document without any text gives nothing, so the
// caller reads such files as raw bytes instead. The module keeps no state; any number of calls
// may run at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/memory_budget.h"
#include "features/content/extract/zip_archive.h"
#include "features/content/scan_limit.h"

namespace extract {

struct TextLimits {
  // Real members stay far below it; beyond it a member is a deflate bomb.
  uint64_t inflated_per_member = uint64_t(1) << 30;
  // Real documents stay far below it too; beyond it an archive is a bomb of many members.
  uint64_t inflated_per_archive = uint64_t(1) << 30;
  // As much as the content search reads of any file.
  uint64_t text = content::kMaxScannedBytes;
};

// What the members of one document share while they are read.
struct DocumentRead {
  DocumentRead(const TextLimits& limits, memory_budget::Share& text_share, const std::atomic<bool>* cancel = nullptr)
      : limits(limits), inflated_left(limits.inflated_per_archive), text_share(text_share), cancel(cancel) {}
  bool cancelled() const { return cancel && cancel->load(std::memory_order_relaxed); }
  // Whether a further member may still be read into out.
  bool goes_on(const std::string& out) const {
    return out.size() < limits.text && inflated_left > 0 && !out_of_room && !cancelled();
  }
  // Whether the budget covers out with `more` bytes added; once it does not, nothing more is read.
  bool room_for(const std::string& out, size_t more);

  const TextLimits& limits;
  uint64_t inflated_left;  // of inflated_per_archive
  memory_budget::Share& text_share;
  bool out_of_room = false;
  const std::atomic<bool>* cancel;
};

// The text of the document at path of the given kind ("docx", "xlsx" or "pptx"); none for any
// other kind, an unreadable or damaged archive, or a document without text.
std::optional<std::string> office_text(const std::string& path, std::string_view kind, const TextLimits& limits = {},
                                       const std::atomic<bool>* cancel = nullptr,
                                       memory_budget::Share* text_share = nullptr);

// Appends the text of the named member to out; nothing when it cannot be read. Stops where out
// reaches limits.text or the budget's room; counts what it inflated against the archive's share.
void read_part(const ZipArchive& archive, std::string_view name, std::string& out, DocumentRead& read);

bool is_sheet_part(std::string_view name);
bool is_slide_part(std::string_view name);

}  // namespace extract

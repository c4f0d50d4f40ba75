/*
 * Turns a docx, xlsx or pptx archive into plain text by streaming the chosen members through a
 * UTF-8 check and a tag stripper into one string. office_text picks the members by kind and calls
 * read_part directly or through read_parts. Every one of those calls shares one DocumentRead,
 * whose inflated_left, out_of_room flag and memory share carry over from one member to the next.
 * read_part counts what it inflated against the archive. It keeps a member's text only when the
 * member ended whole and valid, or was stopped by the text limit or the budget.
 */
#include "features/content/extract/office_text.h"

#include <algorithm>

#include "features/content/extract/utf8_check.h"
#include "features/content/extract/xml_text.h"
#include "features/content/text_share.h"

namespace extract {

namespace {

// Reads every member whose name passes `wanted`, in archive order.
template <typename Wanted>
void read_parts(const ZipArchive& archive, Wanted wanted, std::string& out, DocumentRead& read) {
  const uint64_t count = archive.member_count();
  // goes_on is tested before each name is fetched, so once the text limit, the archive's
  // inflation, the budget or the cancel flag stops the read, no further member is opened.
  for (uint64_t i = 0; i < count && read.goes_on(out); ++i) {
    const std::optional<std::string> name = archive.name_at(i);
    if (name && wanted(*name)) read_part(archive, *name, out, read);
  }
}

}  // namespace

bool DocumentRead::room_for(const std::string& out, size_t more) {
  // out_of_room sticks: after one refusal every later call returns false, even for a smaller
  // request.
  out_of_room = out_of_room || !content::cover_text(text_share, out.size() + more);
  return !out_of_room;
}

bool is_sheet_part(std::string_view name) { return name.starts_with("xl/worksheets/sheet"); }

bool is_slide_part(std::string_view name) { return name.starts_with("ppt/slides/slide"); }

void read_part(const ZipArchive& archive, std::string_view name, std::string& out, DocumentRead& read) {
  const TextLimits& limits = read.limits;
  const size_t before = out.size();
  if (!read.goes_on(out)) return;
  Utf8Check utf8;
  XmlTextStream stream(out);
  // For example, 1 GiB per member with 200 MiB left in the archive caps this member at 200 MiB.
  const uint64_t cap = std::min(limits.inflated_per_member, read.inflated_left);
  uint64_t inflated = 0;
  const ZipArchive::ReadEnd end = archive.read(name, cap, [&](std::string_view xml) {
    inflated += xml.size();
    // Every check runs before the piece is stripped, so a refused piece adds nothing; returning
    // false ends the read as kStopped.
    if (read.cancelled() || !utf8.feed(xml) || !read.room_for(out, stream.most_added_by(xml.size()))) return false;
    stream.feed(xml);
    return out.size() < limits.text;
  });
  // A member too large for what is left spends it: it would have inflated that much at least.
  read.inflated_left -= end == ZipArchive::ReadEnd::kTooLarge ? cap : inflated;
  bool kept = false;
  if (end == ZipArchive::ReadEnd::kWhole) {
    stream.finish();
    kept = utf8.finish();
  } else if (end == ZipArchive::ReadEnd::kStopped && !read.cancelled()) {
    kept = utf8.valid();  // then the text is full: its first limits.text bytes stay
  }
  // Only this member's text is dropped; what earlier members appended stays.
  if (!kept) out.resize(before);  // no text of a whole, well-formed member
  else if (out.size() > limits.text) out.resize(size_t(limits.text));
}

std::optional<std::string> office_text(const std::string& path, std::string_view kind, const TextLimits& limits,
                                       const std::atomic<bool>* cancel, memory_budget::Share* text_share) {
  memory_budget::Share while_made(memory_budget::process_budget());
  memory_budget::Share& share = text_share ? *text_share : while_made;
  share.shrink_to(0);  // the caller is done with the text of its last document
  if (kind != "docx" && kind != "xlsx" && kind != "pptx") return std::nullopt;
  std::optional<platform::RegularFile> file = content::open_scanned(path);
  if (!file) return std::nullopt;
  const std::optional<ZipArchive> archive = ZipArchive::open(std::move(*file));
  if (!archive) return std::nullopt;

  std::string text;
  DocumentRead read(limits, share, cancel);
  if (kind == "docx") {
    read_part(*archive, "word/document.xml", text, read);
  } else if (kind == "xlsx") {
    read_part(*archive, "xl/sharedStrings.xml", text, read);
    read_parts(*archive, is_sheet_part, text, read);
  } else {
    read_parts(*archive, is_slide_part, text, read);
  }
  if (text.empty() || read.cancelled()) return std::nullopt;
  return text;
}

}  // namespace extract

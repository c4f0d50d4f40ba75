/*
 * Chooses the members that carry a document's text by its kind and appends their tag-stripped text
 * to one string. office_text opens the path as a regular file and moves it into a ZipArchive.
 * read_part reads one member by name, and read_parts tests each name in index order. Both hand the
 * member's XML to append_xml_text.
 */
#include "content/extract/office_text.h"

#include "content/extract/xml_text.h"
#include "core/text/utf8.h"

namespace extract {

namespace {

// Reads every member whose name passes `wanted`, in archive order.
template <typename Wanted>
void read_parts(const ZipArchive& archive, Wanted wanted, std::string& out) {
  const uint64_t count = archive.member_count();
  for (uint64_t i = 0; i < count; ++i) {
    const std::optional<std::string> name = archive.name_at(i);
    if (name && wanted(*name)) read_part(archive, *name, out);
  }
}

}  // namespace

bool is_sheet_part(std::string_view name) { return name.starts_with("xl/worksheets/sheet"); }

bool is_slide_part(std::string_view name) { return name.starts_with("ppt/slides/slide"); }

void read_part(const ZipArchive& archive, std::string_view name, std::string& out) {
  const std::optional<std::string> xml = archive.read(name, kMemberCap);
  // A member that is missing, cannot be read or is not UTF-8 adds nothing, and the members after
  // it are still read.
  if (!xml || !text::is_valid_utf8(*xml)) return;
  append_xml_text(*xml, out);
}

std::optional<std::string> office_text(const std::string& path, std::string_view kind) {
  if (kind != "docx" && kind != "xlsx" && kind != "pptx") return std::nullopt;
  std::optional<content::RegularFile> file = content::RegularFile::open(path);
  if (!file) return std::nullopt;
  const std::optional<ZipArchive> archive = ZipArchive::open(std::move(*file));
  if (!archive) return std::nullopt;

  std::string text;
  if (kind == "docx") {
    read_part(*archive, "word/document.xml", text);
  } else if (kind == "xlsx") {
    read_part(*archive, "xl/sharedStrings.xml", text);
    read_parts(*archive, is_sheet_part, text);
  } else {
    read_parts(*archive, is_slide_part, text);
  }
  // An archive whose members yield no text gives none, just as an unreadable one does.
  if (text.empty()) return std::nullopt;
  return text;
}

}  // namespace extract

#include "doc_fixtures.h"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace fixtures {

namespace {

std::string pdf_string(std::string_view text) {
  std::string out = "(";
  for (char c : text) {
    if (c == '(' || c == ')' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  return out + ")";
}

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "fixture: %s\n", what);
  std::abort();
}

std::string deflated(std::string_view data) {
  uLongf size = compressBound(uLong(data.size()));
  std::string out(size, '\0');
  if (compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                uLong(data.size()), Z_BEST_COMPRESSION) != Z_OK)
    fail("compress2");
  out.resize(size);
  return out;
}

}  // namespace

namespace {

// A PDF of one page per content stream, its font mapping its codes to Unicode by the CMap given
// (none: by the font's own encoding).
std::string pdf_of_streams(const std::vector<PdfStream>& contents, std::string_view hidden, std::string_view to_unicode) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream per stream, then
  // the font's CMap.
  const std::string cmap_ref = std::to_string(4 + 2 * contents.size()) + " 0 R";
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  // Codes that the font's own encoding leaves without a glyph get a width, so that letters
  // follow each other on the line rather than pile up at one place.
  std::string widths;
  for (int code = 0; code < 256; ++code) widths += " 556";
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica" +
                    (to_unicode.empty() ? std::string()
                                        : " /FirstChar 0 /LastChar 255 /Widths [" + widths + " ] /ToUnicode " + cmap_ref) +
                    " >>");
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string stream = contents[i].deflate ? deflated(contents[i].data) : contents[i].data;
    const std::string filter = contents[i].deflate ? " /Filter /FlateDecode" : "";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + filter + " >>\nstream\n" + stream +
                      "\nendstream");
  }
  if (!to_unicode.empty())
    objects.push_back("<< /Length " + std::to_string(to_unicode.size()) + " >>\nstream\n" + std::string(to_unicode) +
                      "\nendstream");
  std::string pdf = "%PDF-1.4\n";
  if (!hidden.empty()) pdf += "% " + std::string(hidden) + "\n";
  std::vector<size_t> offsets;
  for (size_t i = 0; i < objects.size(); ++i) {
    offsets.push_back(pdf.size());
    pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
  }
  const size_t xref = pdf.size();
  pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
  for (size_t offset : offsets) {
    char line[32];
    std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
    pdf += line;
  }
  pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
  return pdf;
}

// The code points of well-formed UTF-8 text.
std::vector<char32_t> code_points(std::string_view utf8) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < utf8.size();) {
    const auto lead = uint8_t(utf8[i]);
    const size_t length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    char32_t c = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) c = c << 6 | (uint8_t(utf8[i + k]) & 0x3f);
    out.push_back(c);
    i += length;
  }
  return out;
}

std::string hex(uint32_t value, int digits) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*X", digits, value);
  return text;
}

// The UTF-16BE form of a code point, in hex digits.
std::string utf16_hex(char32_t c) {
  if (c < 0x10000) return hex(c, 4);
  c -= 0x10000;
  return hex(0xd800 + (c >> 10), 4) + hex(0xdc00 + (c & 0x3ff), 4);
}

// Texts of any letters drawn in one simple font: each distinct code point gets a one-byte code
// (ASCII its own), the strings are written in hex, and the CMap tells the codes' Unicode.
struct UnicodeDrawing {
  std::vector<std::string> strings;  // one per text, "<...>"
  std::string cmap;
};

UnicodeDrawing unicode_drawing(const std::vector<std::string>& texts) {
  std::vector<std::pair<uint32_t, char32_t>> codes;  // code, code point
  const auto code_of = [&codes](char32_t c) {
    for (const auto& [code, point] : codes)
      if (point == c) return code;
    const uint32_t code = c < 0x80 ? uint32_t(c) : uint32_t(0x80 + codes.size());
    if (code > 0xff) fail("too many letters for one font");
    codes.emplace_back(code, c);
    return code;
  };
  UnicodeDrawing drawing;
  for (const std::string& text : texts) {
    std::string string = "<";
    for (char32_t c : code_points(text)) string += hex(code_of(c), 2);
    drawing.strings.push_back(string + ">");
  }
  drawing.cmap =
      "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Adobe-Identity-UCS def /CMapType 2 def\n"
      "1 begincodespacerange <00> <FF> endcodespacerange\n" +
      std::to_string(codes.size()) + " beginbfchar\n";
  for (const auto& [code, point] : codes) drawing.cmap += "<" + hex(code, 2) + "> <" + utf16_hex(point) + ">\n";
  drawing.cmap += "endbfchar\nendcmap CMapName currentdict /CMap defineresource pop end end";
  return drawing;
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) { return uint8_t(c) < 0x80; });
}

}  // namespace

std::string make_pdf_of_streams(const std::vector<PdfStream>& contents, std::string_view hidden) {
  return pdf_of_streams(contents, hidden, {});
}

std::string make_pdf(const std::vector<std::string>& page_texts, std::string_view hidden) {
  const auto line = [](const std::string& string) { return "BT /F1 12 Tf 72 720 Td " + string + " Tj ET"; };
  std::vector<PdfStream> contents;
  if (std::all_of(page_texts.begin(), page_texts.end(), is_ascii)) {
    for (const std::string& text : page_texts) contents.push_back({line(pdf_string(text)), false});
    return pdf_of_streams(contents, hidden, {});
  }
  const UnicodeDrawing drawing = unicode_drawing(page_texts);
  for (const std::string& string : drawing.strings) contents.push_back({line(string), false});
  return pdf_of_streams(contents, hidden, drawing.cmap);
}

std::string pdf_bomb_content(size_t inflated_bytes) {
  // The words are drawn over each other, half a point apart, so each one is a text run of its own
  // that overlaps all the others: the costliest page layout there is to untangle.
  static constexpr std::string_view kRun = "(bomb words) Tj 0.5 0.5 Td\n(bomb words) Tj -0.5 -0.5 Td\n";
  std::string content = "BT /F1 12 Tf 72 720 Td\n";
  content.reserve(inflated_bytes + kRun.size());
  while (content.size() < inflated_bytes) content += kRun;
  content += "ET";
  return content;
}

std::string make_pdf_bomb(size_t inflated_bytes) { return make_pdf_of_streams({{pdf_bomb_content(inflated_bytes), true}}); }

void write_zip(const std::string& path, const std::vector<ZipMember>& members) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!archive) fail("zip_open");
  for (const ZipMember& member : members) {
    zip_source_t* source = zip_source_buffer(archive, member.data.data(), member.data.size(), 0);
    if (!source) fail("zip_source_buffer");
    const zip_int64_t index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) fail("zip_file_add");
    if (zip_set_file_compression(archive, zip_uint64_t(index), member.deflate ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) != 0)
      fail("zip_set_file_compression");
  }
  if (zip_close(archive) != 0) fail("zip_close");
}

std::string docx_document_xml(const std::vector<std::string>& paragraphs) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>";
  for (const std::string& text : paragraphs) xml += "<w:p><w:r><w:t>" + text + "</w:t></w:r></w:p>";
  return xml + "</w:body></w:document>";
}

void write_docx(const std::string& path, const std::vector<std::string>& paragraphs) {
  write_zip(path, {{"[Content_Types].xml", "<Types/>"}, {"word/document.xml", docx_document_xml(paragraphs)}});
}

void write_file(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) fail("write_file");
}

}  // namespace fixtures

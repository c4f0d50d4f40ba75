#include "doc_fixtures.h"

#include <zip.h>
#include <zlib.h>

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

std::string make_pdf_of_streams(const std::vector<PdfStream>& contents, std::string_view hidden) {
  // Objects: 1 catalog, 2 page tree, 3 font, then a page and its content stream per stream.
  std::vector<std::string> objects;
  std::string kids;
  for (size_t i = 0; i < contents.size(); ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
  objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
  objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(contents.size()) + " >>");
  objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
  for (size_t i = 0; i < contents.size(); ++i) {
    const std::string stream = contents[i].deflate ? deflated(contents[i].data) : contents[i].data;
    const std::string filter = contents[i].deflate ? " /Filter /FlateDecode" : "";
    objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
                      "/Contents " + std::to_string(5 + 2 * i) + " 0 R >>");
    objects.push_back("<< /Length " + std::to_string(stream.size()) + filter + " >>\nstream\n" + stream +
                      "\nendstream");
  }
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

std::string make_pdf(const std::vector<std::string>& page_texts, std::string_view hidden) {
  std::vector<PdfStream> contents;
  for (const std::string& text : page_texts)
    contents.push_back({"BT /F1 12 Tf 72 720 Td " + pdf_string(text) + " Tj ET", false});
  return make_pdf_of_streams(contents, hidden);
}

std::string make_pdf_bomb(size_t inflated_bytes) {
  // The words are drawn over each other, half a point apart, so each one is a text run of its own
  // that overlaps all the others: the costliest page layout there is to untangle.
  static constexpr std::string_view kRun = "(bomb words) Tj 0.5 0.5 Td\n(bomb words) Tj -0.5 -0.5 Td\n";
  std::string content = "BT /F1 12 Tf 72 720 Td\n";
  content.reserve(inflated_bytes + kRun.size());
  while (content.size() < inflated_bytes) content += kRun;
  content += "ET";
  return make_pdf_of_streams({{std::move(content), true}});
}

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

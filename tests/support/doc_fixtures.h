// Small documents made in code, for the content-search tests and benchmark: PDF files with real
// text, and ZIP archives such as Office documents, with each member stored or deflated.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace fixtures {

// A PDF of one page per text (UTF-8, any letters), each drawn as one line in Helvetica; `hidden`
// goes into a comment, so the file's bytes hold it while its text does not. Texts other than
// ASCII are drawn in codes of one byte that the font maps to their Unicode (a ToUnicode CMap).
std::string make_pdf(const std::vector<std::string>& page_texts, std::string_view hidden = {});

// A page's content stream as written, or compressed (FlateDecode).
struct PdfStream {
  std::string data;
  bool deflate = false;
};
// A PDF of one page per content stream.
std::string make_pdf_of_streams(const std::vector<PdfStream>& contents, std::string_view hidden = {});

// A small PDF whose one page inflates to at least `inflated_bytes` of text operators that draw
// words over each other: a few KB per MiB that cost a PDF reader minutes and GBs.
std::string make_pdf_bomb(size_t inflated_bytes);
// That page's content stream, before it is compressed.
std::string pdf_bomb_content(size_t inflated_bytes);

struct ZipMember {
  std::string name;
  std::string data;
  bool deflate = true;  // else stored
};

// Writes the members, in this order, as a ZIP archive at path; aborts the test binary on failure.
void write_zip(const std::string& path, const std::vector<ZipMember>& members);

// word/document.xml holding one paragraph per text.
std::string docx_document_xml(const std::vector<std::string>& paragraphs);

// Writes a docx of these paragraphs at path.
void write_docx(const std::string& path, const std::vector<std::string>& paragraphs);

void write_file(const std::string& path, std::string_view bytes);

}  // namespace fixtures

#include "features/content/pdf_document.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <iconv.h>

#include <climits>
#include <memory>

namespace content {

namespace {

void ignore_diagnostic(const std::string&, void*) {}

void silence_poppler_once() {
  static const bool silenced = [] {
    poppler::set_debug_error_function(ignore_diagnostic, nullptr);
    return true;
  }();
  (void)silenced;
}

}  // namespace

bool pdf_pages_text(std::string_view bytes, const std::function<bool(std::string_view)>& page) {
  silence_poppler_once();
  if (bytes.size() > size_t(INT_MAX)) return false;
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
  if (!document || document->is_locked()) return false;
  const int pages = document->pages();
  for (int i = 0; i < pages; ++i) {
    const std::unique_ptr<poppler::page> one(document->create_page(i));
    if (!one) continue;
    const poppler::byte_array utf8 = one->text().to_utf8();
    std::string_view text(utf8.data(), utf8.size());
    if (text.ends_with('\f')) text.remove_suffix(1);  // poppler's page-end mark
    if (!page(text)) return false;
  }
  return true;
}

bool prepare_pdf_reading() {
  // One page of Helvetica text; poppler rebuilds the cross-reference table it leaves out. poppler
  // keeps its global state (the data folders it found) only while a document is open, and glibc
  // a text converter's module only while a converter of it is open: both stay open for the
  // process's life.
  static constexpr std::string_view kDocument =
      "%PDF-1.4\n1 0 obj<</Type/Catalog/Pages 2 0 R>>endobj\n2 0 obj<</Type/Pages/Kids[3 0 R]/Count 1>>endobj\n"
      "3 0 obj<</Type/Page/Parent 2 0 R/MediaBox[0 0 612 792]/Resources<</Font<</F1 4 0 R>>>>/Contents 5 0 R>>"
      "endobj\n4 0 obj<</Type/Font/Subtype/Type1/BaseFont/Helvetica>>endobj\n5 0 obj<</Length 36>>stream\n"
      "BT /F1 12 Tf 72 720 Td (ready) Tj ET\nendstream\nendobj\ntrailer<</Root 1 0 R>>\n%%EOF\n";
  static const std::unique_ptr<poppler::document> kept(
      poppler::document::load_from_raw_data(kDocument.data(), int(kDocument.size())));
  static const iconv_t converter = ::iconv_open("UTF-8", "UTF-16LE");
  bool read = false;
  pdf_pages_text(kDocument, [&read](std::string_view text) {
    read = text.find("ready") != std::string_view::npos;
    return true;
  });
  return read && kept && converter != iconv_t(-1);
}

}  // namespace content

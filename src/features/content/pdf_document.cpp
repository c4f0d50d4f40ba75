#include "features/content/pdf_document.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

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

}  // namespace content

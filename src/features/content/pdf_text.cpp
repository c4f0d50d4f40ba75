#include "features/content/pdf_text.h"

#include <poppler-document.h>
#include <poppler-global.h>
#include <poppler-page.h>

#include <memory>
#include <string_view>

#include "base/regular_file.h"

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

std::optional<std::string> document_text(const std::string& bytes, const std::atomic<bool>* cancel) {
  const std::unique_ptr<poppler::document> document(
      poppler::document::load_from_raw_data(bytes.data(), int(bytes.size())));
  if (!document || document->is_locked()) return std::nullopt;
  std::string text;
  const int pages = document->pages();
  for (int i = 0; i < pages; ++i) {
    if (cancel && cancel->load(std::memory_order_relaxed)) return std::nullopt;
    const std::unique_ptr<poppler::page> page(document->create_page(i));
    if (!page) continue;
    const poppler::byte_array utf8 = page->text().to_utf8();
    std::string_view page_text(utf8.data(), utf8.size());
    if (page_text.ends_with('\f')) page_text.remove_suffix(1);  // poppler's page-end mark
    text.append(page_text);
    text.push_back('\n');
  }
  if (text.find_first_not_of('\n') == std::string::npos) return std::nullopt;
  return text;
}

}  // namespace

std::optional<std::string> pdf_text(const std::string& path, const std::atomic<bool>* cancel) {
  silence_poppler_once();
  const std::optional<platform::RegularFile> file = platform::RegularFile::open(path);
  if (!file || file->size() > kMaxScannedBytes) return std::nullopt;
  // The buffer (up to kMaxScannedBytes) may not fit in memory: like whatever poppler throws,
  // that gives no text, and the file is read raw instead.
  try {
    const std::optional<std::string> bytes = platform::read_whole(*file, kMaxScannedBytes);
    if (!bytes) return std::nullopt;
    return document_text(*bytes, cancel);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace content

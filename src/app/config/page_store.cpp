/*
 * Keeps one Page per embedded blob and decodes a page's text the first time find asks for its key.
 */
#include "app/config/page_store.h"

namespace config {

PageStore::PageStore(std::span<const EmbeddedBlob> blobs) {
  for (const EmbeddedBlob& blob : blobs) {
    // Pages are heap-allocated because a once_flag cannot be moved when the vector grows.
    pages_.push_back(std::make_unique<Page>());
    pages_.back()->blob = &blob;
  }
}

const std::string* PageStore::find(std::string_view key) const {
  for (const auto& page : pages_) {
    if (page->blob->key != key) continue;
    // If decompress throws, call_once leaves the flag unset, so the next find tries again.
    std::call_once(page->decoded, [&] { page->text = decompress(*page->blob); });
    return &page->text;
  }
  return nullptr;
}

std::vector<std::string_view> PageStore::keys() const {
  std::vector<std::string_view> out;
  for (const auto& page : pages_) out.push_back(page->blob->key);
  return out;
}

const PageStore& embedded_page_store() {
  static const PageStore store(embedded_pages());
  return store;
}

}  // namespace config

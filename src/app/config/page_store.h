// The embedded pages by key, as the shell serves them.
//
// Only the keys of the blobs given at construction resolve; every other key is unknown. A page
// is decompressed on its first request and the text is kept for the life of the store, so
// serving it again costs nothing and a page the user never opens is never decoded. Safe to use
// from any number of threads.
#pragma once

#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/config/embedded.h"

namespace config {

class PageStore {
 public:
  explicit PageStore(std::span<const EmbeddedBlob> blobs);

  // The page under `key` (such as "/index.html"), or null when no page has that key. Throws
  // std::runtime_error when the page's embedded bytes are damaged.
  const std::string* find(std::string_view key) const;

  // The keys that resolve, in embedding order.
  std::vector<std::string_view> keys() const;

 private:
  struct Page {
    const EmbeddedBlob* blob;
    mutable std::once_flag decoded;
    mutable std::string text;
  };
  std::vector<std::unique_ptr<Page>> pages_;
};

// The store of the pages compiled into this program.
const PageStore& embedded_page_store();

}  // namespace config

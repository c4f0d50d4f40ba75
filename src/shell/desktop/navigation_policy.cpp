#include "shell/desktop/navigation_policy.h"

#include <algorithm>

namespace desktop {

bool is_application_page(std::string_view uri, std::span<const std::string> pages) {
  const std::string_view document = uri.substr(0, uri.find('#'));
  return std::any_of(pages.begin(), pages.end(), [&](const std::string& page) { return document == page; });
}

}  // namespace desktop

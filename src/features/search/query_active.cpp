/*
 * Tests the six lists for emptiness and the four bounds for truth; include_system and size_on_disk
 * are never read here.
 */
#include "features/search/query_active.h"

namespace search {

bool is_active(const query::Spec& spec) {
  const bool any_list = !spec.terms.empty() || !spec.globs.empty() || !spec.path_terms.empty() ||
                        !spec.not_terms.empty() || !spec.exts.empty() || !spec.or_groups.empty();
  const bool any_bound = spec.size_min || spec.size_max || spec.mtime_min || spec.mtime_max;
  return any_list || any_bound || spec.kind != query::kKindBoth;
}

}  // namespace search

/*
 * Picks the anchor in three tiers, stopping at the first that yields one. First it offers each
 * term to a Longest keeper. Only when no term qualifies does it offer each literal run of the
 * globs that has at least kMinGlobRun bytes. Only when neither tier qualifies does it use a lone
 * extension.
 */
#include "core/query/anchor.h"

#include <string_view>

#include "core/query/glob.h"

namespace query {

namespace {

constexpr size_t kMinGlobRun = 3;

bool holds_nul(std::string_view text) { return text.find('\0') != text.npos; }

// Keeps the longest text offered; on equal length the later one.
class Longest {
 public:
  void offer(std::string_view text) {
    if (holds_nul(text)) return;
    if (!best_ || text.size() >= best_->size()) best_ = text;
  }
  std::optional<std::string> best() const {
    return best_ ? std::optional<std::string>(*best_) : std::nullopt;
  }

 private:
  // A view, not a copy: it points into the spec's strings, so best() copies it out as a
  // std::string.
  std::optional<std::string_view> best_;
};

}  // namespace

std::optional<std::string> choose_anchor(const Spec& spec) {
  Longest longest;
  for (const std::string& term : spec.terms) longest.offer(term);
  if (longest.best()) return longest.best();
  for (const std::string& glob : spec.globs)
    for_each_literal_run(glob, [&](std::string_view run) {
      if (run.size() >= kMinGlobRun) longest.offer(run);
    });
  if (longest.best()) return longest.best();
  // With two or more extensions no single text is shared by every candidate, so none is chosen;
  // "pdf" gives ".pdf\0".
  if (spec.exts.size() == 1 && !holds_nul(spec.exts[0])) return "." + spec.exts[0] + '\0';
  return std::nullopt;
}

}  // namespace query

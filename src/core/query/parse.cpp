#include "core/query/parse.h"

#include <time.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/query/glob.h"
#include "core/query/parse_size.h"
#include "core/query/parse_time.h"
#include "base/text/lower.h"

namespace query {

namespace {

// The tokens of a line: the text between runs of white space, none of them empty.
std::vector<std::string_view> split_tokens(std::string_view line) {
  std::vector<std::string_view> tokens;
  size_t start = 0;
  for (size_t i = 0; i < line.size();) {
    if (size_t white = text::white_space_at(line, i)) {
      if (i > start) tokens.push_back(line.substr(start, i - start));
      i += white;
      start = i;
    } else {
      ++i;
    }
  }
  if (start < line.size()) tokens.push_back(line.substr(start));
  return tokens;
}

// Calls f with each piece of text between commas, empty ones included.
template <typename F>
void for_each_comma_piece(std::string_view text, F&& f) {
  for (size_t start = 0;;) {
    const size_t comma = text.find(',', start);
    f(text.substr(start, comma == text.npos ? text.npos : comma - start));
    if (comma == text.npos) return;
    start = comma + 1;
  }
}

// After the prefix when text begins with it.
std::optional<std::string_view> after(std::string_view text, std::string_view prefix) {
  if (!text.starts_with(prefix)) return std::nullopt;
  return text.substr(prefix.size());
}

class Parser {
 public:
  explicit Parser(NowMs now) : now_(now) {}

  void token(std::string_view t) {
    if (auto rest = after(t, "ext:")) return extensions(*rest);
    if (auto rest = after(t, "path:")) return append_unless_empty(spec_.path_terms, *rest);
    if (auto rest = after(t, "not:")) return append_unless_empty(spec_.not_terms, *rest);
    if (auto rest = after(t, "!")) return append_unless_empty(spec_.not_terms, *rest);
    if (auto rest = after(t, "size:")) return size(*rest);
    if (auto rest = after(t, "modified:")) return time(*rest);
    if (auto rest = after(t, "mtime:")) return time(*rest);
    if (t == "type:file") {
      spec_.kind = kKindFiles;
    } else if (t == "type:dir" || t == "type:folder") {
      spec_.kind = kKindFolders;
    } else if (t.find(',') != t.npos) {
      alternatives(t);
    } else {
      name_pattern(t);
    }
  }

  Spec take() { return std::move(spec_); }

 private:
  static void append_unless_empty(std::vector<std::string>& list, std::string_view rest) {
    if (!rest.empty()) list.emplace_back(rest);
  }

  void extensions(std::string_view rest) {
    for_each_comma_piece(rest, [&](std::string_view piece) {
      piece.remove_prefix(std::min(piece.find_first_not_of('.'), piece.size()));
      append_unless_empty(spec_.exts, piece);
    });
  }

  // A bound that does not parse is cleared, so a later bad size undoes an earlier good one.
  void size(std::string_view rest) {
    if (rest.starts_with('<')) {
      spec_.size_max = parse_size(rest.substr(1));
    } else if (rest.starts_with('>')) {
      spec_.size_min = parse_size(rest.substr(1));
    }
  }

  // A value that is neither an age nor a date leaves both bounds as they were.
  void time(std::string_view rest) {
    char op = '=';
    if (rest.starts_with('<') || rest.starts_with('>') || rest.starts_with('=')) {
      op = rest.front();
      rest.remove_prefix(1);
    }
    if (std::optional<int64_t> age = parse_age_ms(rest)) {
      // A clock before 1970 counts as 0; then now >= 0 and age >= 0, so the difference cannot
      // overflow.
      const int64_t since = std::max<int64_t>(now_(), 0) - *age;
      (op == '>' ? spec_.mtime_max : spec_.mtime_min) = since;
    } else if (std::optional<int64_t> day = parse_date_ms(rest)) {
      if (op == '<') {
        spec_.mtime_max = day;
      } else if (op == '>') {
        spec_.mtime_min = day;
      } else if (*day <= INT64_MAX - kMsPerDay) {  // the day's end must fit as well
        spec_.mtime_min = day;
        spec_.mtime_max = *day + kMsPerDay;
      }
    }
  }

  void alternatives(std::string_view t) {
    std::vector<std::string> pieces;
    for_each_comma_piece(t, [&](std::string_view piece) { append_unless_empty(pieces, piece); });
    if (pieces.size() == 1) {
      name_pattern(pieces.front());
    } else if (pieces.size() > 1) {
      spec_.or_groups.push_back(std::move(pieces));
    }
  }

  void name_pattern(std::string_view t) { (has_wildcard(t) ? spec_.globs : spec_.terms).emplace_back(t); }

  NowMs now_;
  Spec spec_;
};

}  // namespace

int64_t wall_clock_ms() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  if (ts.tv_sec < 0) return 0;
  return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1'000'000;
}

Spec parse(std::string_view line, NowMs now) {
  Parser parser(now);
  for (std::string_view token : split_tokens(line)) parser.token(text::lower(token));
  return parser.take();
}

}  // namespace query

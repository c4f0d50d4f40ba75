#include "base/settings.h"


#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>
#include <set>
#include <utility>

#include "base/platform.h"
#include "base/lock_order.h"
#include "base/text/utf8.h"

namespace settings {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Follows the parse events of one file and keeps the three fields. Every event answers whether
// the file is still acceptable; the first false stops the parse and rejects the whole file.
// Depth 0 is outside the top-level object, 1 inside it, 2 inside one of its values.
class Reader final : public nlohmann::json_sax<json> {
 public:
  std::optional<Settings> result() && {
    if (!seen_.contains("excludes")) return std::nullopt;
    return std::move(value_);
  }

  bool null() override { return accept(Kind::kOther); }
  bool boolean(bool) override { return accept(Kind::kOther); }
  bool number_integer(number_integer_t) override { return accept(Kind::kOther); }
  bool number_unsigned(number_unsigned_t) override { return accept(Kind::kOther); }
  bool number_float(number_float_t, const string_t&) override { return accept(Kind::kOther); }
  bool binary(binary_t&) override { return accept(Kind::kOther); }

  bool string(string_t& s) override {
    if (!accept(Kind::kText)) return false;
    if (depth_ == 1 && text_ != nullptr) *text_ = std::move(s);
    if (depth_ == 2 && list_ != nullptr) list_->push_back(std::move(s));
    return true;
  }

  bool start_object(std::size_t) override { return open(Kind::kObject); }
  bool start_array(std::size_t) override { return open(Kind::kList); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& k) override {
    if (depth_ != 1) return true;  // keys inside a skipped value
    if (!seen_.insert(k).second) return false;
    list_ = k == "excludes"          ? &value_.excludes
            : k == "keeper_priority" ? &value_.keeper_priority
                                     : nullptr;
    text_ = k == "keeper_tiebreak" ? &value_.keeper_tiebreak : nullptr;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }

 private:
  enum class Kind { kText, kList, kObject, kOther };

  // Whether a value of `kind` may start here. Inside a list field only texts are allowed, so
  // nothing ever nests deeper there; values of unknown keys are taken whatever they hold.
  bool accept(Kind kind) const {
    if (depth_ == 0) return kind == Kind::kObject;
    if (depth_ == 1 && list_ != nullptr) return kind == Kind::kList;
    if (depth_ == 1 && text_ != nullptr) return kind == Kind::kText;
    if (depth_ == 2 && list_ != nullptr) return kind == Kind::kText;
    return true;
  }

  bool open(Kind kind) {
    if (!accept(kind)) return false;
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    return true;
  }

  int depth_ = 0;
  std::set<std::string, std::less<>> seen_;   // top-level keys so far
  std::vector<std::string>* list_ = nullptr;  // the list field of the current top-level key
  std::string* text_ = nullptr;               // the text field of the current top-level key
  Settings value_;
};

void append_text(std::string& out, const std::string& s) {
  out += json(s).dump(-1, ' ', false, json::error_handler_t::replace);
}

void append_list(std::string& out, const std::vector<std::string>& list) {
  if (list.empty()) {
    out += "[]";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < list.size(); ++i) {
    out += "    ";
    append_text(out, list[i]);
    out += i + 1 < list.size() ? ",\n" : "\n";
  }
  out += "  ]";
}

}  // namespace

std::optional<fs::path> file() {
  auto folder = platform::app_folder();
  if (!folder) return std::nullopt;
  return *folder / "settings.json";
}

std::optional<Settings> parse(std::string_view text) {
  if (!text::is_valid_utf8(text)) return std::nullopt;
  Reader reader;
  // Strict: nothing but white space may follow the object.
  // The JSON reader would skip a byte-order mark, which is not JSON white space.
  if (text.starts_with("\xEF\xBB\xBF")) return std::nullopt;
  if (!json::sax_parse(text.begin(), text.end(), &reader)) return std::nullopt;
  return std::move(reader).result();
}

std::string to_json(const Settings& value) {
  std::string out = "{\n  \"excludes\": ";
  append_list(out, value.excludes);
  out += ",\n  \"keeper_priority\": ";
  append_list(out, value.keeper_priority);
  out += ",\n  \"keeper_tiebreak\": ";
  append_text(out, value.keeper_tiebreak);
  out += "\n}";
  return out;
}

Settings load_settings(const std::optional<fs::path>& path, uid_t user) {
  if (!path) return {};
  std::optional<std::string> text = platform::read_own_file(*path, user);
  if (!text) return {};
  return parse(*text).value_or(Settings{});
}

SaveError write_settings_file(const fs::path& file, std::string_view contents) {
  platform::make_private_dirs(file.parent_path());  // a failure shows in the write below
  if (platform::replace_file(file, contents)) return std::nullopt;
  return std::string(std::strerror(errno));  // the old file stays
}

std::string save_failure_message(const std::string& reason) {
  return "The settings could not be saved (" + reason + "). The change holds until Seekwell quits.";
}

Store::Store(std::optional<fs::path> path, FileWriter write, SaveError unsaved)
    : path_(std::move(path)), write_(std::move(write)), unsaved_(std::move(unsaved)), value_(load_settings(path_)) {}

Settings Store::snapshot() const {
  const state::lock_order::Ranked ranked(state::LockRank::kSettings);
  std::shared_lock lock(mutex_);
  return value_;
}

std::vector<std::string> Store::excludes() const {
  const state::lock_order::Ranked ranked(state::LockRank::kSettings);
  std::shared_lock lock(mutex_);
  return value_.excludes;
}

SaveError Store::set_excludes(std::vector<std::string> excludes) {
  {
    const state::lock_order::Ranked ranked(state::LockRank::kSettings);
    std::unique_lock lock(mutex_);
    value_.excludes = std::move(excludes);
  }
  return save();
}

SaveError Store::set_keeper_rules(std::vector<std::string> priority, std::string tiebreak) {
  {
    const state::lock_order::Ranked ranked(state::LockRank::kSettings);
    std::unique_lock lock(mutex_);
    value_.keeper_priority = std::move(priority);
    value_.keeper_tiebreak = std::move(tiebreak);
  }
  return save();
}

// The save mutex spans the copy and the write: were the copy taken outside it, a save holding an
// older copy could write after one holding a newer copy and leave stale settings in the file.
SaveError Store::save() {
  std::lock_guard serial(save_mutex_);
  if (!path_) return unsaved_;
  return write_(*path_, to_json(snapshot()));
}

std::unique_ptr<Store> open_store() {
  std::optional<fs::path> path = file();
  return std::make_unique<Store>(path, write_settings_file, path ? std::nullopt : platform::app_folder_fault());
}

Store& store() {
  // Never destroyed: threads that read the excludes may still run while the process exits.
  static Store& instance = *open_store().release();
  return instance;
}

std::vector<std::string> excludes() { return store().excludes(); }

SaveError save() { return store().save(); }

SaveError set_excludes(std::vector<std::string> excludes) { return store().set_excludes(std::move(excludes)); }

SaveError set_keeper_rules(std::vector<std::string> priority, std::string tiebreak) {
  return store().set_keeper_rules(std::move(priority), std::move(tiebreak));
}

}  // namespace settings

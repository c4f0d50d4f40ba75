/*
 * Builds the Exec value and the whole autostart entry, and reads an entry line by line to check
 * what its [Desktop Entry] group says about Hidden and Exec.
 */
#include "features/login_item/desktop_entry.h"

namespace login_item {

namespace {

// The string-value escapes, applied to the already quoted text.
std::string string_escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out;
}

std::string_view trimmed(std::string_view line) {
  // Dropping a trailing '\r' lets files with CRLF line ends compare like LF ones.
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
    line.remove_suffix(1);
  while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
  return line;
}

// What the [Desktop Entry] group of an entry says, as far as the login item asks.
struct EntryFacts {
  bool on = true;  // no Hidden=true
  bool has_exec = false;
  bool starts_program = false;  // an Exec line whose value is the one asked about
};

EntryFacts facts_of(std::string_view entry, std::string_view exec) {
  const std::string wanted = "Exec=" + std::string(exec);
  bool in_main_group = false;
  EntryFacts facts;
  while (!entry.empty()) {
    const size_t end = entry.find('\n');
    const std::string_view line = trimmed(entry.substr(0, end));
    // Without a further '\n', the rest is the last line and the loop ends.
    entry.remove_prefix(end == std::string_view::npos ? entry.size() : end + 1);
    if (line.starts_with('[')) {
      // Each group header switches groups, so lines before any header or in other groups are
      // ignored.
      in_main_group = line == "[Desktop Entry]";
    } else if (in_main_group) {
      // One Hidden=true line turns the entry off for good, wherever it sits in the group.
      facts.on = facts.on && line != "Hidden=true";
      facts.has_exec = facts.has_exec || line.starts_with("Exec=");
      // The whole line must match, so an Exec line with extra arguments is not this program's.
      facts.starts_program = facts.starts_program || line == wanted;
    }
  }
  return facts;
}

}  // namespace

std::string exec_quoted(std::string_view argument) {
  std::string quoted = "\"";
  for (const char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    // For example, "50%" becomes "\"50%%\"".
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  // The string escapes come last, so the backslashes added above are doubled again.
  return string_escaped(quoted);
}

std::string exec_value(std::string_view program) { return exec_quoted(program) + " --hidden"; }

std::string autostart_entry(std::string_view program) {
  return "[Desktop Entry]\nType=Application\nName=Seekwell\nExec=" + exec_value(program) + "\n";
}

bool entry_starts(std::string_view entry, std::string_view program) {
  const EntryFacts facts = facts_of(entry, exec_value(program));
  return facts.on && facts.starts_program;
}

bool entry_starts_another(std::string_view entry, std::string_view program) {
  const EntryFacts facts = facts_of(entry, exec_value(program));
  return facts.on && facts.has_exec && !facts.starts_program;
}

}  // namespace login_item

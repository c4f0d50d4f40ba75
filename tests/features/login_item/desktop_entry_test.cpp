/*
 * Tests the Exec quoting for autostart entries against an independent reader, the exact entry text
 * written for a program, and entry_starts, which decides from an entry's text whether it starts a
 * given program hidden. read_quoted_argument undoes the encoding in the order a desktop applies
 * it, so each case checks that the encoder and the reader meet.
 */
#include "features/login_item/desktop_entry.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// How a desktop reads an Exec value: first the string-value escapes, then the quoting of one
// argument, then "%%" as a literal percent sign. Written from the Desktop Entry rules, not from
// the encoder, so the two check each other.
std::string read_quoted_argument(const std::string& value) {
  std::string unescaped;
  for (size_t i = 0; i < value.size(); ++i) {
    const char next = i + 1 < value.size() ? value[i + 1] : '\0';
    // A backslash that is not followed by one of the known escape letters is kept as it is; at the
    // end of the value next is '\0', so a trailing backslash survives.
    if (value[i] != '\\' || std::string_view("\\ntsr").find(next) == std::string_view::npos) {
      unescaped += value[i];
      continue;
    }
    unescaped += next == 'n' ? '\n' : next == 't' ? '\t' : next == 'r' ? '\r' : next == 's' ? ' ' : '\\';
    ++i;
  }
  EXPECT_EQ(unescaped.front(), '"');
  EXPECT_EQ(unescaped.back(), '"');
  std::string argument;
  // The surrounding quotes are skipped. Inside them, a backslash or a percent sign drops itself
  // and keeps the next byte: a stored "/a\\\\b" first unescapes to "/a\\b", and this pass turns
  // that into "/a\b".
  for (size_t i = 1; i + 1 < unescaped.size(); ++i) {
    if (unescaped[i] == '\\')
      ++i;
    else if (unescaped[i] == '%')
      ++i;
    argument += unescaped[i];
  }
  return argument;
}

struct QuoteCase {
  std::string program;
  std::string value;
};

TEST(DesktopEntry, QuotesAndEscapesTheProgramPath) {
  const QuoteCase cases[] = {
      {"/usr/bin/seekwell", R"("/usr/bin/seekwell")"},
      {"/opt/My Apps/seekwell", R"("/opt/My Apps/seekwell")"},
      {"/a\"b", R"("/a\\"b")"},
      {"/a\\b", R"("/a\\\\b")"},
      {"/a$b", R"("/a\\$b")"},
      {"/a`b", R"("/a\\`b")"},
      {"/a%b", R"("/a%%b")"},
      {"/a%%f", R"("/a%%%%f")"},
      {"/a\nb\tc", R"("/a\nb\tc")"},
      {"/it's ; a (test) & <x> | ~ * ? #", R"("/it's ; a (test) & <x> | ~ * ? #")"},
  };
  for (const QuoteCase& c : cases) {
    EXPECT_EQ(login_item::exec_quoted(c.program), c.value) << c.program;
    EXPECT_EQ(read_quoted_argument(c.value), c.program) << c.value;
  }
}

TEST(DesktopEntry, StartsTheProgramHidden) {
  EXPECT_EQ(login_item::exec_value("/opt/s w/seekwell"), R"("/opt/s w/seekwell" --hidden)");
  const std::string entry = login_item::autostart_entry("/opt/s w/seekwell");
  EXPECT_EQ(entry, "[Desktop Entry]\nType=Application\nName=Seekwell\nExec=\"/opt/s w/seekwell\" --hidden\n");
  EXPECT_TRUE(login_item::entry_starts(entry, "/opt/s w/seekwell"));
}

struct StatusCase {
  const char* entry;
  bool starts;
};

TEST(DesktopEntry, StatusIsReadFromTheEntry) {
  // The Exec line must name the program and carry --hidden. CRLF line ends are read, and
  // Hidden=true switches the entry off. Only a [Desktop Entry] group counts: in the repeated-group
  // case the later Exec matches, and the Hidden line under [Other] is ignored.
  const StatusCase cases[] = {
      {"[Desktop Entry]\nExec=\"/bin/sw\" --hidden\n", true},
      {"[Desktop Entry]\r\nExec=\"/bin/sw\" --hidden\r\n", true},
      {"[Desktop Entry]\nExec=\"/bin/sw\" --hidden\nHidden=true\n", false},
      {"[Desktop Entry]\nExec=\"/bin/sw\"\n", false},
      {"[Desktop Entry]\nExec=\"/bin/other\" --hidden\n", false},
      {"[Desktop Action x]\nExec=\"/bin/sw\" --hidden\n", false},
      {"[Desktop Entry]\nName=x\n[Other]\nHidden=true\n[Desktop Entry]\nExec=\"/bin/sw\" --hidden", true},
      {"", false},
  };
  for (const StatusCase& c : cases)
    EXPECT_EQ(login_item::entry_starts(c.entry, "/bin/sw"), c.starts) << c.entry;
}

}  // namespace

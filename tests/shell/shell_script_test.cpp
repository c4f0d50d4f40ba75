/*
 * Tests where the shell's script goes into a page and what it holds. inject_script puts the script
 * right after the opening head tag, matched in any case and with attributes. With no head tag it
 * goes after the html tag, and with neither it goes at the very start, so it always comes before
 * the page's own scripts.
 */
#include "shell/shell_script.h"

#include <gtest/gtest.h>

#include <string>

namespace shell {
namespace {

// The header tag is not taken for head, so in the third case the script lands after the html tag.
TEST(ShellScriptTest, InsertsBeforeThePagesOwnScripts) {
  struct Case {
    const char* page;
    const char* want;
  };
  const Case cases[] = {
      {"<!doctype html><html><head><title>t</title><script>p()</script></head></html>",
       "<!doctype html><html><head>S<title>t</title><script>p()</script></head></html>"},
      {"<html lang=en><HEAD class=x><script>p()</script>",
       "<html lang=en><HEAD class=x>S<script>p()</script>"},
      {"<html><header>h</header><script>p()</script></html>",
       "<html>S<header>h</header><script>p()</script></html>"},
      {"<script>p()</script>", "S<script>p()</script>"},
      {"", "S"},
  };
  for (const Case& c : cases) EXPECT_EQ(inject_script(c.page, "S"), c.want) << c.page;
}

// Only fragments are checked: the script tags, the quoted secret and window, the shell object's
// key, its invoke and listen members, and the event address built from the secret.
TEST(ShellScriptTest, CarriesSecretAndWindowAndDefinesTheShellObject) {
  std::string script = shell_script("00ff", "spotlight");
  EXPECT_TRUE(script.starts_with("<script>"));
  EXPECT_TRUE(script.ends_with("</script>"));
  EXPECT_NE(script.find("const SECRET = '00ff', WINDOW = 'spotlight';"), std::string::npos);
  EXPECT_NE(script.find("'__SHELL__'"), std::string::npos);
  EXPECT_NE(script.find("{invoke, listen}"), std::string::npos);
  EXPECT_NE(script.find("'/events?s=' + SECRET"), std::string::npos);
}

}  // namespace
}  // namespace shell

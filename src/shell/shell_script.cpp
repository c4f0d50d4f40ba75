#include "shell/shell_script.h"

#include <cctype>

namespace shell {
namespace {

// The secret is hex and the label a fixed word, so both are safe inside a JS string literal.
constexpr std::string_view kScriptBody = R"JS(
  const post = (name, args) => fetch('/invoke/' + encodeURIComponent(name), {
    method: 'POST',
    headers: {'Content-Type': 'application/json', 'X-Seekwell-Secret': SECRET,
              'X-Seekwell-Window': WINDOW},
    body: JSON.stringify(args === undefined ? {} : args),
  });
  let source = null;
  const events = () => source || (source = new EventSource('/events?s=' + SECRET));
  const invoke = (name, args) => post(name, args).then(
    (response) => response.text().then((text) => {
      if (!response.ok) throw text;
      return JSON.parse(text);
    }),
    (error) => { throw String(error); });
  const listen = (name, handler) => {
    const target = events();
    const deliver = (e) => handler({event: name, payload: JSON.parse(e.data)});
    target.addEventListener(name, deliver);
    return Promise.resolve(() => target.removeEventListener(name, deliver));
  };
  Object.defineProperty(window, '__SHELL__', {value: Object.freeze({invoke, listen})});
})();
</script>)JS";

// Position just past the first `<tag ...>` of `page`, or npos.
size_t after_open_tag(std::string_view page, std::string_view tag) {
  for (size_t at = page.find('<'); at != std::string_view::npos; at = page.find('<', at + 1)) {
    std::string_view rest = page.substr(at + 1);
    if (rest.size() <= tag.size()) break;
    bool same = true;
    for (size_t i = 0; i < tag.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(rest[i])) == tag[i];
    }
    char next = rest[tag.size()];
    if (same && (next == '>' || std::isspace(static_cast<unsigned char>(next)))) {
      size_t close = page.find('>', at);
      return close == std::string_view::npos ? close : close + 1;
    }
  }
  return std::string_view::npos;
}

}  // namespace

std::string shell_script(std::string_view secret, std::string_view window) {
  std::string script = "<script>(() => {\n  const SECRET = '";
  script.append(secret);
  script += "', WINDOW = '";
  script.append(window);
  script += "';";
  script.append(kScriptBody);
  return script;
}

std::string inject_script(std::string_view page, std::string_view script) {
  size_t at = after_open_tag(page, "head");
  if (at == std::string_view::npos) at = after_open_tag(page, "html");
  if (at == std::string_view::npos) at = 0;
  std::string out;
  out.reserve(page.size() + script.size());
  out.append(page.substr(0, at));
  out.append(script);
  out.append(page.substr(at));
  return out;
}

}  // namespace shell

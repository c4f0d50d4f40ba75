/*
 * Builds the updater's addresses and decides which of them may be fetched. Endpoints get their
 * target and arch filled in, and the arch comes from the kernel's machine name. refuse_address
 * parses a URL with libcurl's parser and accepts https, or http to a loopback host.
 */
#include "features/update/addresses.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <sys/utsname.h>

#include <memory>

#include "features/update/curl_library.h"

namespace update {
namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  // The search resumes after the inserted text, so a replacement that contains the pattern is not
  // replaced again.
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl().url_cleanup(url); }
};

std::optional<std::string> url_part(CURLU* url, CURLUPart part) {
  char* text = nullptr;
  if (curl().url_get(url, part, &text, 0) != CURLUE_OK) return std::nullopt;
  std::string out(text);
  curl().free(text);
  return out;
}

// "localhost", the IPv6 loopback address, or an IPv4 address in 127.0.0.0/8.
bool is_loopback(const std::string& host) {
  if (host == "localhost" || host == "[::1]") return true;
  in_addr address;
  return ::inet_pton(AF_INET, host.c_str(), &address) == 1 && (ntohl(address.s_addr) >> 24) == 127;
}

}  // namespace

std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view arch) {
  replace_all(endpoint, "{{target}}", target);
  replace_all(endpoint, "{{arch}}", arch);
  return endpoint;
}

std::string feed_arch(std::string_view machine) {
  if (machine == "arm64") return "aarch64";
  if (machine == "armv7l" || machine == "armv8l") return "armv7";
  if (machine == "i386" || machine == "i486" || machine == "i586") return "i686";
  return std::string(machine);
}

std::string machine_arch() {
  utsname name;
  if (::uname(&name) != 0) return "unknown";
  return feed_arch(name.machine);
}

std::optional<std::string> refuse_address(const std::string& url) {
  if (const std::optional<std::string> unloaded = load_curl()) return "cannot be checked: " + *unloaded;
  const std::unique_ptr<CURLU, UrlDeleter> parsed(curl().url());
  if (!parsed || curl().url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return "not a valid address: " + url;
  const std::optional<std::string> scheme = url_part(parsed.get(), CURLUPART_SCHEME);
  const std::optional<std::string> host = url_part(parsed.get(), CURLUPART_HOST);
  // http is refused when the parser reports no host, and every scheme other than https and http is
  // refused.
  if (scheme == "https" || (scheme == "http" && host && is_loopback(*host))) return std::nullopt;
  return "must use https: " + url;
}

}  // namespace update

/*
 * Implements HttpClient with libcurl's easy interface. Each get loads the library if needed, makes
 * a fresh handle and sets the limits and the write callback. The body is collected in a Transfer,
 * which take_piece fills and cuts off at the fetch's byte limit. EasyDeleter releases the handle
 * on every return.
 */
#include "features/update/curl_http.h"

#include <memory>
#include <optional>
#include <string>

#include "app/config/app_context.h"
#include "features/update/curl_library.h"

namespace update {
namespace {

constexpr long kConnectSeconds = 30;
constexpr long kStalledSeconds = 60;
constexpr long kMaxRedirects = 5;

struct EasyDeleter {
  void operator()(CURL* easy) const { curl().easy_cleanup(easy); }
};

// Per-fetch state that take_piece receives through CURLOPT_WRITEDATA; easy lets the callback read
// the announced length.
struct Transfer {
  CURL* easy;
  const Fetch& fetch;
  std::string body;
  bool too_long = false;
};

size_t take_piece(char* data, size_t size, size_t count, void* user) {
  Transfer& transfer = *static_cast<Transfer*>(user);
  const size_t length = size * count;
  // With max_bytes 1000, 900 bytes already kept and a 200-byte piece, nothing of that piece is
  // kept and the transfer stops.
  if (transfer.body.size() + length > transfer.fetch.max_bytes) {
    transfer.too_long = true;
    return 0;  // ends the transfer with CURLE_WRITE_ERROR
  }
  transfer.body.append(data, length);
  if (transfer.fetch.on_piece) {
    curl_off_t announced = -1;
    curl().easy_getinfo(transfer.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
    // The announced length is passed only when the server gave one; libcurl reports -1 otherwise.
    transfer.fetch.on_piece(length, announced >= 0 ? std::optional<uint64_t>(uint64_t(announced)) : std::nullopt);
  }
  return length;
}

std::string too_long_text(uint64_t max_bytes) {
  return "the answer is longer than the " + std::to_string(max_bytes) + " bytes allowed";
}

class CurlHttp final : public HttpClient {
 public:
  std::variant<Response, std::string> get(const std::string& url, const Fetch& fetch) override {
    if (const std::optional<std::string> unloaded = load_curl())
      return "the network library cannot be loaded: " + *unloaded;
    const std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
    if (!easy) return std::string("the network library cannot start");
    Transfer transfer{easy.get(), fetch, {}};
    char error[CURL_ERROR_SIZE] = "";
    const std::string agent = std::string(config::kProductName) + "/" + std::string(config::kVersion);
    CURL* e = easy.get();
    curl().easy_setopt(e, CURLOPT_URL, url.c_str());
    curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
    curl().easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects);
    // NOSIGNAL keeps libcurl from using signals for its timeouts, as fetches may run on several
    // threads. The low-speed pair aborts a transfer that stays below 1 byte per second for 60 s.
    curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT, kConnectSeconds);
    curl().easy_setopt(e, CURLOPT_TIMEOUT, fetch.timeout_seconds);
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, kStalledSeconds);
    curl().easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(fetch.max_bytes));
    curl().easy_setopt(e, CURLOPT_USERAGENT, agent.c_str());
    curl().easy_setopt(e, CURLOPT_ERRORBUFFER, error);
    curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, take_piece);
    curl().easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
    const CURLcode code = curl().easy_perform(e);
    // too_long is checked first because a refused piece surfaces as a generic write error.
    // FILESIZE_EXCEEDED covers the size limit that libcurl enforces itself.
    if (transfer.too_long || code == CURLE_FILESIZE_EXCEEDED) return too_long_text(fetch.max_bytes);
    if (code != CURLE_OK) return std::string(error[0] ? error : curl().easy_strerror(code));
    long status = 0;
    curl().easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return Response{status, std::move(transfer.body)};
  }
};

}  // namespace

HttpClient& curl_http_client() {
  static CurlHttp client;
  return client;
}

}  // namespace update

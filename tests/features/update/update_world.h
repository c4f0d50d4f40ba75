// An update server and a program to update, all made by the test: a throw-away signing key, a
// fake network that serves feeds and packages by address, and a program file in a temporary
// folder.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "features/update/http_client.h"
#include "features/update/update_client.h"
#include "support/temp_dir.h"
#include "test_signer.h"

namespace update::testing {

// Answers by address; any other address cannot be reached. Records every address asked.
class FakeHttp final : public HttpClient {
 public:
  void serve(const std::string& url, long status, std::string body) { answers_[url] = Response{status, std::move(body)}; }
  void fail(const std::string& url, std::string error) { answers_[url] = std::move(error); }

  std::variant<Response, std::string> get(const std::string& url, const Fetch& fetch) override;

  std::vector<std::string> asked;
  std::function<void()> on_get;  // runs inside every get, when set

 private:
  std::map<std::string, std::variant<Response, std::string>> answers_;
};

inline constexpr const char* kServer = "https://updates.test";
inline constexpr const char* kPlatformEndpoint = "https://updates.test/updates/latest-linux-x86_64.json";
inline constexpr const char* kCommonEndpoint = "https://updates.test/updates/latest.json";
inline constexpr const char* kPackageUrl = "https://updates.test/download/seekwell-0.9.32";
inline constexpr const char* kOldProgram = "old program";
inline constexpr const char* kNewProgram = "\x7f" "ELF new program";

// What a feed says; the package entry is left out when `platform` is empty.
struct FeedOffer {
  std::string version = "0.9.32";
  std::optional<std::string> notes = "Faster scans";
  std::optional<std::string> pub_date = "2025-03-01T09:10:00Z";
  std::string platform = "linux-x86_64";
  std::string url = kPackageUrl;
  std::string signature = {};  // base64 of the signature file; empty: the signer's for kNewProgram
};

class UpdateWorld {
 public:
  UpdateWorld();  // the program file holds kOldProgram, mode 0755

  config::UpdaterConfig settings() const;
  std::variant<UpdateClient, std::string> make_client();

  // The feed's JSON text for `offer`.
  std::string feed(const FeedOffer& offer) const;
  // Serves the feed at the common endpoint (the platform endpoint answers 404) and the new
  // program at kPackageUrl.
  void publish(const FeedOffer& offer = {});

  std::string program_text() const;
  // Names in the program's folder other than the program itself.
  std::vector<std::string> strays() const;

  TempDir dir;
  std::string program;
  TestSigner signer;
  FakeHttp http;
};

}  // namespace update::testing

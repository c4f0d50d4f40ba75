/*
 * Builds an UpdateClient from the settings, asks the feed endpoints and installs an offered
 * package. make checks the endpoints, the key and the running version once, so the later calls
 * only use ready values. check calls ask for each endpoint in turn and stops at the first that
 * yields a Checked, which decide derives from the feed. download_and_install then fetches,
 * verifies and replaces the program file, in that order.
 */
#include "features/update/update_client.h"

#include "features/update/addresses.h"
#include "features/update/base64.h"
#include "features/update/feed.h"
#include "features/update/program_file.h"
#include "features/update/sodium_library.h"

namespace update {
namespace {

// The feed's decision for the running version.
Checked decide(Feed feed, const Version& current, const std::string& platform) {
  // An equal or older version means up to date, even if the feed has no package for this platform.
  if (compare(feed.version, current) <= 0) return {};
  // check_update looks for the word "platforms" in this text to show its own message.
  if (!feed.package) return {std::nullopt, "the update feed's platforms list no package for " + platform};
  return {Update{feed.version.text, current.text, std::move(feed.notes), feed.date, std::move(feed.package->url),
                 std::move(feed.package->signature)},
          std::nullopt};
}

}  // namespace

std::variant<UpdateClient, std::string> UpdateClient::make(const config::UpdaterConfig& settings, ClientSetup setup) {
  if (settings.endpoints.empty()) return std::string(kNotSetUp);
  std::vector<std::string> endpoints;
  for (const std::string& endpoint : settings.endpoints) {
    // Each endpoint is filled in before it is checked; the first refused one makes the whole make
    // fail.
    endpoints.push_back(fill_endpoint(endpoint, setup.target, setup.arch));
    if (auto refused = refuse_address(endpoints.back())) return "update endpoint " + *refused;
  }
  auto key = minisign::read_public_key(settings.pubkey);
  if (const std::string* error = std::get_if<std::string>(&key)) return *error;
  std::optional<Version> current = parse_version(setup.current_version);
  if (!current) return "the running version \"" + setup.current_version + "\" is not a version number";
  return UpdateClient(std::move(setup), std::move(endpoints), std::get<minisign::PublicKey>(key), std::move(*current));
}

std::variant<Checked, std::string> UpdateClient::ask(const std::string& endpoint) const {
  // The feed is bounded to 1 MiB and 60 seconds and gets no progress callback.
  auto answer = setup_.http.get(endpoint, {kFeedMaxBytes, kFeedSeconds, nullptr});
  if (const std::string* error = std::get_if<std::string>(&answer)) return endpoint + ": " + *error;
  const Response& response = std::get<Response>(answer);
  if (response.status != 200) return endpoint + " answered HTTP " + std::to_string(response.status);
  // For example, "linux" and "x86_64" give "linux-x86_64".
  const std::string platform = setup_.target + "-" + setup_.arch;
  auto feed = parse_feed(response.body, platform);
  if (const std::string* error = std::get_if<std::string>(&feed)) return endpoint + ": " + *error;
  // A Checked ends the search even when decide puts a platform error in it; only failures to fetch
  // or read a feed move on to the next endpoint.
  return decide(std::move(std::get<Feed>(feed)), current_, platform);
}

Checked UpdateClient::check() const {
  std::string last_failure;
  for (const std::string& endpoint : endpoints_) {
    auto answer = ask(endpoint);
    if (Checked* checked = std::get_if<Checked>(&answer)) return std::move(*checked);
    last_failure = std::move(std::get<std::string>(answer));
  }
  // make refuses an empty list, so at least one endpoint was asked and last_failure holds its
  // reason.
  return {std::nullopt, last_failure};
}

std::optional<std::string> UpdateClient::download_and_install(const Update& update, const OnPiece& on_piece,
                                                              const OnComplete& on_complete) const {
  // The package address comes from the feed, so it is checked here as well.
  if (auto refused = refuse_address(update.url)) return "the update package's address " + *refused;
  // The package is bounded to 256 MiB and 30 minutes, and on_piece reports its progress.
  auto answer = setup_.http.get(update.url, {kPackageMaxBytes, kPackageSeconds, on_piece});
  if (const std::string* error = std::get_if<std::string>(&answer)) return "could not download the update: " + *error;
  const Response& response = std::get<Response>(answer);
  if (response.status != 200)
    return "could not download the update: " + update.url + " answered HTTP " + std::to_string(response.status);
  // on_complete runs once the whole body has arrived, before the signature is checked, so it runs
  // even when verification then fails.
  on_complete();
  if (const std::optional<std::string> why = load_sodium())
    return "the cryptography library cannot start (" + *why + ")";
  const std::optional<std::string> signature = decode_base64(update.signature);
  if (!signature) return "the update signature is not base64 text";
  // Nothing has been written yet; a bad signature stops here.
  if (auto bad = minisign::verify(response.body, *signature, key_)) return bad;
  return replace_program(setup_.program, response.body);
}

}  // namespace update

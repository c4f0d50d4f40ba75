/*
 * Builds a fake update server and a program to update for update tests. FakeHttp answers get()
 * from a map filled by serve() and fail(). It records every address asked and runs on_get first.
 * UpdateWorld writes an executable old program into its temporary folder and points the updater's
 * settings at FakeHttp. publish() fills the fake with a 404 at the platform endpoint, the feed at
 * the common endpoint, and the new program at the package address. program_text() and strays()
 * then read back what an update left on disk.
 */
#include "update_world.h"

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

namespace update::testing {

std::variant<Response, std::string> FakeHttp::get(const std::string& url, const Fetch& fetch) {
  asked.push_back(url);
  if (on_get) on_get();
  const auto it = answers_.find(url);
  // An address with no entry yields an error text, as an unreachable host would.
  if (it == answers_.end()) return std::string("Could not resolve host: ") + url;
  if (const Response* response = std::get_if<Response>(&it->second)) {
    // A body larger than fetch.max_bytes is refused whole; otherwise progress is reported once,
    // with the body's size as both the amount done and the total.
    if (response->body.size() > fetch.max_bytes) return std::string("longer than allowed");
    if (fetch.on_piece) fetch.on_piece(response->body.size(), response->body.size());
  }
  // Entries stored by fail() come back as their error text, not a Response.
  return it->second;
}

// dir is declared before program, so it is constructed first and sub() can be called on it.
UpdateWorld::UpdateWorld() : program(dir.sub("seekwell")) {
  // Made executable with mode 0755, like an installed program.
  std::ofstream(program) << kOldProgram;
  ::chmod(program.c_str(), 0755);
}

config::UpdaterConfig UpdateWorld::settings() const {
  // Filled with "linux" and "x86_64", the template spells kPlatformEndpoint; the common endpoint
  // is the second address.
  return {{std::string(kServer) + "/updates/latest-{{target}}-{{arch}}.json", kCommonEndpoint},
          signer.public_key_base64()};
}

std::variant<UpdateClient, std::string> UpdateWorld::make_client() {
  // The client reports 0.9.31, older than FeedOffer's default 0.9.32, so the default feed offers
  // an update.
  return UpdateClient::make(settings(), ClientSetup{http, "0.9.31", "linux", "x86_64", program});
}

std::string UpdateWorld::feed(const FeedOffer& offer) const {
  nlohmann::json feed = {{"version", offer.version}};
  if (offer.notes) feed["notes"] = *offer.notes;
  if (offer.pub_date) feed["pub_date"] = *offer.pub_date;
  feed["platforms"] = nlohmann::json::object();
  // Always present, so the feed holds a platform other than the one under test.
  feed["platforms"]["windows-x86_64"] = {{"url", "https://updates.test/w"}, {"signature", "x"}};
  if (!offer.platform.empty()) {
    // An empty offer signature signs kNewProgram with the test signer, so the default feed
    // verifies against the package that publish() serves.
    const std::string signature = offer.signature.empty() ? encode_base64(signer.sign(kNewProgram)) : offer.signature;
    feed["platforms"][offer.platform] = {{"url", offer.url}, {"signature", signature}};
  }
  return feed.dump();
}

void UpdateWorld::publish(const FeedOffer& offer) {
  http.serve(kPlatformEndpoint, 404, "not found");
  http.serve(kCommonEndpoint, 200, feed(offer));
  http.serve(kPackageUrl, 200, kNewProgram);
}

std::string UpdateWorld::program_text() const {
  std::ifstream in(program);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> UpdateWorld::strays() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
    if (entry.path() != program) names.push_back(entry.path().filename().string());
  return names;
}

}  // namespace update::testing

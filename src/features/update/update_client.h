// The self-update facility: asks the update feed whether a newer version exists, and downloads,
// verifies and installs it.
//
// Invariants:
// - The endpoints are asked in their order, with "{{target}}" and "{{arch}}" filled in. One
//   that cannot be reached, answers with a status other than 200 or serves a feed that cannot
//   be read is passed over for the next; the first readable feed decides. When none answers,
//   the error names the last failure.
// - A feed offers an update only when its version is newer than the running one; only then must
//   it list a package for this platform (an error that names "platforms" otherwise).
// - Only https addresses are fetched (plain http to loopback hosts, for tests); feeds and
//   packages are bounded in size and time.
// - Nothing is written until the whole package has arrived and its minisign signature verifies
//   against the configured key; the program file is then replaced in one rename (program_file.h).
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "app/config/app_context.h"
#include "features/update/http_client.h"
#include "features/update/minisign.h"
#include "features/update/release_date.h"
#include "features/update/version.h"

namespace update {

inline constexpr uint64_t kFeedMaxBytes = 1 << 20;
inline constexpr long kFeedSeconds = 60;
inline constexpr uint64_t kPackageMaxBytes = uint64_t{256} << 20;
inline constexpr long kPackageSeconds = 30 * 60;

// A newer version offered by the feed.
struct Update {
  std::string version;  // offered
  std::string current;  // running
  std::optional<std::string> notes;
  std::optional<ReleaseDate> date;
  std::string url;        // of the package: the new program file
  std::string signature;  // base64 of its minisign signature file
};

// The feed's answer: an error, nothing newer (neither set), or the update.
struct Checked {
  std::optional<Update> update;
  std::optional<std::string> error;
};

// What the client needs besides the update settings.
struct ClientSetup {
  HttpClient& http;
  std::string current_version;
  std::string target;  // the feed's platform word
  std::string arch;    // the feed's processor word
  std::filesystem::path program;  // the file an installation replaces
};

// Why a build with no update feed configured cannot check: it asks nobody.
inline constexpr std::string_view kNotSetUp = "updates are not set up for this build";

class UpdateClient {
 public:
  using OnComplete = std::function<void()>;

  // Fails when the settings name no endpoint (kNotSetUp) or one that may not be fetched, when the key is not
  // a minisign public key, or when the running version is not a version.
  static std::variant<UpdateClient, std::string> make(const config::UpdaterConfig& settings, ClientSetup setup);

  Checked check() const;

  // Downloads the package (on_piece for every piece), calls on_complete once the whole package
  // has arrived, then verifies its signature and replaces the program file. Empty on success,
  // else the error text; on_complete has not run when the download failed.
  std::optional<std::string> download_and_install(const Update& update, const OnPiece& on_piece,
                                                  const OnComplete& on_complete) const;

  const std::filesystem::path& program() const { return setup_.program; }

 private:
  UpdateClient(ClientSetup setup, std::vector<std::string> endpoints, minisign::PublicKey key, Version current)
      : setup_(std::move(setup)), endpoints_(std::move(endpoints)), key_(key), current_(std::move(current)) {}

  // The answer of one endpoint: its feed, or why it gave none.
  std::variant<Checked, std::string> ask(const std::string& endpoint) const;

  ClientSetup setup_;
  std::vector<std::string> endpoints_;  // filled in
  minisign::PublicKey key_;
  Version current_;
};

}  // namespace update

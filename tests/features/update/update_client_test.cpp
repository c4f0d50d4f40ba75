// The self-update facility over a fake network: the endpoints' order, what a feed decides, what
// makes a client fail, and a download that must not touch the program unless it verifies.
#include "features/update/update_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "update_world.h"

namespace update {
namespace {

using testing::FeedOffer;
using testing::kCommonEndpoint;
using testing::kPackageUrl;
using testing::kPlatformEndpoint;
using testing::UpdateWorld;

// A client that cannot be made is reported as a test failure, and std::get then throws, ending
// that test.
UpdateClient client_of(UpdateWorld& world) {
  auto client = world.make_client();
  if (const std::string* error = std::get_if<std::string>(&client)) ADD_FAILURE() << *error;
  return std::get<UpdateClient>(std::move(client));
}

// world.publish leaves the platform endpoint without a readable feed, so both endpoints are asked
// in order and the common one supplies the update.
TEST(UpdateClient, AsksThePlatformEndpointFirstThenTheCommonOne) {
  UpdateWorld world;
  world.publish();
  const Checked checked = client_of(world).check();
  // asked lists each URL requested, in the order the requests were made.
  EXPECT_EQ(world.http.asked, (std::vector<std::string>{kPlatformEndpoint, kCommonEndpoint}));
  ASSERT_TRUE(checked.update.has_value()) << checked.error.value_or("");
  EXPECT_EQ(checked.update->version, "0.9.32");
  EXPECT_EQ(checked.update->current, "0.9.31");
  EXPECT_EQ(checked.update->notes, "Faster scans");
  ASSERT_TRUE(checked.update->date.has_value());
  EXPECT_EQ(date_text(*checked.update->date), "2025-03-01 9:10:00.0 +00:00:00");
  EXPECT_EQ(checked.update->url, kPackageUrl);
}

// The platform feed offers 0.9.31, which is the running version. The common endpoint's 0.9.40 is
// never asked for, because a readable feed ends the search even when it offers nothing new.
TEST(UpdateClient, TheFirstReadableFeedDecides) {
  UpdateWorld world;
  world.http.serve(kPlatformEndpoint, 200, world.feed({.version = "0.9.31"}));
  world.http.serve(kCommonEndpoint, 200, world.feed({.version = "0.9.40"}));
  const Checked checked = client_of(world).check();
  EXPECT_EQ(world.http.asked, (std::vector<std::string>{kPlatformEndpoint}));
  EXPECT_FALSE(checked.update.has_value());
  EXPECT_FALSE(checked.error.has_value());
}

// Each bad feed is tried twice. As the platform feed with a good common feed behind it, check
// still finds the update. When the common endpoint serves the same bad feed, both fail, and the
// error is the last endpoint's, prefixed with its URL.
TEST(UpdateClient, AnUnreadableFeedPassesToTheNextEndpoint) {
  struct Case {
    const char* what;
    std::string first_feed;
    std::string error;  // of the first endpoint, had it been the last
  } cases[] = {
      {"not JSON", "{", "the update feed is not JSON"},
      {"no version", R"({"platforms":{}})", "the update feed cannot be read: it has no \"version\""},
      {"bad version", R"({"version":"0.9"})", "the update feed cannot be read: its version \"0.9\" is not a version number"},
      {"bad date", R"({"version":"0.9.40","pub_date":"yesterday"})",
       "the update feed cannot be read: its date \"yesterday\" is not an RFC 3339 time"},
      {"notes not text", R"({"version":"0.9.40","notes":7})", "the update feed cannot be read: its \"notes\" is not a text"},
      {"package without url", R"({"version":"0.9.40","platforms":{"linux-x86_64":{"signature":"x"}}})",
       "the update feed cannot be read: it has no \"url\""},
  };
  for (const Case& c : cases) {
    UpdateWorld world;
    world.http.serve(kPlatformEndpoint, 200, c.first_feed);
    world.http.serve(kCommonEndpoint, 200, world.feed({}));
    EXPECT_TRUE(client_of(world).check().update.has_value()) << c.what;

    world.http.serve(kCommonEndpoint, 200, c.first_feed);
    EXPECT_EQ(client_of(world).check().error, std::string(kCommonEndpoint) + ": " + c.error)
        << c.what;
  }
}

// The platform endpoint cannot be reached and the common one answers 503. Only the last failure is
// named, and a non-200 status counts as a failure.
TEST(UpdateClient, NoEndpointAnsweringNamesTheLastFailure) {
  UpdateWorld world;
  world.http.fail(kPlatformEndpoint, "Could not connect");
  world.http.serve(kCommonEndpoint, 503, "busy");
  EXPECT_EQ(client_of(world).check().error,
            std::string(kCommonEndpoint) + " answered HTTP 503");
}

// A feed offering the running version needs no package for this platform. A newer version with
// only an aarch64 package fails, naming the linux-x86_64 key built from the ClientSetup's "linux"
// and "x86_64".
TEST(UpdateClient, APackageForThisPlatformIsNeededOnlyForANewerVersion) {
  UpdateWorld world;
  world.publish({.version = "0.9.31", .platform = ""});
  EXPECT_FALSE(client_of(world).check().error.has_value());
  world.publish({.platform = "linux-aarch64"});
  EXPECT_EQ(client_of(world).check().error, "the update feed's platforms list no package for linux-x86_64");
}

// Fields left out of the feed, and then fields given as JSON null on the common endpoint, both
// give absent notes and date.
TEST(UpdateClient, NotesAndDateMayBeMissingOrNull) {
  UpdateWorld world;
  world.publish({.notes = std::nullopt, .pub_date = std::nullopt});
  Checked checked = client_of(world).check();
  ASSERT_TRUE(checked.update.has_value());
  EXPECT_FALSE(checked.update->notes.has_value());
  EXPECT_FALSE(checked.update->date.has_value());

  world.http.serve(kCommonEndpoint, 200, R"({"version":"0.9.32","notes":null,"pub_date":null,"platforms":)"
                                         R"({"linux-x86_64":{"url":"https://updates.test/p","signature":"s"}}})");
  checked = client_of(world).check();
  ASSERT_TRUE(checked.update.has_value());
  EXPECT_FALSE(checked.update->notes.has_value());
  EXPECT_FALSE(checked.update->date.has_value());
}

// Each case breaks one setting: no endpoints, a plain http second endpoint, or a key that is not
// base64. After the loop, valid settings with the running version "dev" show that the running
// version must itself parse.
TEST(UpdateClient, SettingsThatCannotMakeAClient) {
  struct Case {
    const char* what;
    std::function<void(config::UpdaterConfig&)> change;
    std::string error;
  } cases[] = {
      {"no endpoint", [](config::UpdaterConfig& s) { s.endpoints.clear(); }, std::string(kNotSetUp)},
      {"plain http", [](config::UpdaterConfig& s) { s.endpoints[1] = "http://updates.test/updates/latest.json"; },
       "update endpoint must use https: http://updates.test/updates/latest.json"},
      {"bad key", [](config::UpdaterConfig& s) { s.pubkey = "not base64!"; }, "the update key is not base64 text"},
  };
  for (const Case& c : cases) {
    UpdateWorld world;
    config::UpdaterConfig settings = world.settings();
    c.change(settings);
    auto client = UpdateClient::make(settings, ClientSetup{world.http, "0.9.31", "linux", "x86_64", world.program});
    ASSERT_TRUE(std::holds_alternative<std::string>(client)) << c.what;
    EXPECT_EQ(std::get<std::string>(client), c.error) << c.what;
  }
  UpdateWorld world;
  auto client = UpdateClient::make(world.settings(), ClientSetup{world.http, "dev", "linux", "x86_64", world.program});
  EXPECT_EQ(std::get<std::string>(client), "the running version \"dev\" is not a version number");
}

// Progress lengths add up to the package size. The completion callback runs once, before the
// program changes, as the check inside it shows. The file keeps mode 0755 and no stray files are
// left.
TEST(UpdateClient, InstallsAVerifiedPackageKeepingTheProgramsMode) {
  UpdateWorld world;
  world.publish();
  const UpdateClient client = client_of(world);
  const Update update = *client.check().update;
  size_t received = 0;
  int completed = 0;
  EXPECT_EQ(client.download_and_install(
                update, [&](size_t length, std::optional<uint64_t>) { received += length; },
                [&] {
                  ++completed;
                  EXPECT_EQ(world.program_text(), testing::kOldProgram);  // nothing written before
                }),
            std::nullopt);
  EXPECT_EQ(received, std::string(testing::kNewProgram).size());
  EXPECT_EQ(completed, 1);
  EXPECT_EQ(world.program_text(), testing::kNewProgram);
  EXPECT_EQ(std::filesystem::status(world.program).permissions(), std::filesystem::perms(0755));
  EXPECT_TRUE(world.strays().empty());
}

// None of these cases may call the completion callback or touch the program. A plain http package
// address is refused with its own message rather than a download error.
TEST(UpdateClient, APackageThatIsNotReceivedWholeIsNeverVerifiedOrInstalled) {
  struct Case {
    const char* what;
    std::function<void(UpdateWorld&)> setup;
    std::string error;
  } cases[] = {
      {"truncated", [](UpdateWorld& w) { w.http.fail(kPackageUrl, "transfer closed with 9 bytes remaining to read"); },
       "could not download the update: transfer closed with 9 bytes remaining to read"},
      {"missing", [](UpdateWorld& w) { w.http.serve(kPackageUrl, 404, "gone"); },
       "could not download the update: " + std::string(kPackageUrl) + " answered HTTP 404"},
      {"plain http", [](UpdateWorld& w) { w.publish({.url = "http://updates.test/p"}); },
       "the update package's address must use https: http://updates.test/p"},
  };
  for (const Case& c : cases) {
    UpdateWorld world;
    world.publish();
    c.setup(world);
    const UpdateClient client = client_of(world);
    int completed = 0;
    // check().update is dereferenced directly, because each case still publishes a newer version.
    EXPECT_EQ(client.download_and_install(*client.check().update, nullptr, [&] { ++completed; }), c.error) << c.what;
    EXPECT_EQ(completed, 0) << c.what;
    EXPECT_EQ(world.program_text(), testing::kOldProgram) << c.what;
  }
}

}  // namespace
}  // namespace update

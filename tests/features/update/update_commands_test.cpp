// check_update and install_update: replies, errors, log lines, the saves and the shutdown lock
// around the installation, and the restart.
#include "features/update/update_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/config/app_context.h"
#include "base/platform.h"
#include "app/state/index_set.h"
#include "app/state/state_for_tests.h"
#include "core/persist/persist.h"
#include "core/persist/test_env.h"
#include "support/index_check.h"
#include "update_world.h"

namespace update {
namespace {

using reply::Answer;
using testing::FeedOffer;
using testing::kPackageUrl;
using testing::UpdateWorld;

// An absent log reads as empty text, which the tests use to mean nothing was logged.
std::string log_text() {
  std::ifstream in(*platform::app_folder() / "updater.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The messages of the log, without their time and process stamps.
std::vector<std::string> log_messages() {
  std::vector<std::string> messages;
  std::istringstream lines(log_text());
  // Keeps the text after the first "] ", which ends the time and process stamps.
  for (std::string line; std::getline(lines, line);) messages.push_back(line.substr(line.find("] ") + 2));
  return messages;
}

// Each test gets its own data home, captured output, a test AppState and a fake update world. The
// hooks record what the install commands do.
class UpdateCommandsTest : public ::testing::Test {
 protected:
  void install_index(const std::string& root) {
    testing_support::IndexBuilder b;
    b.file("a", 1, 4096);
    state::install_index(state_, b.build(root));
  }

  // The factory builds a client from world_ each time it is called, so a publish made after make()
  // still takes effect.
  MakeClient make() {
    return [this] { return world_.make_client(); };
  }

  // There are three hooks. The shutdown mark records how many cache files are on disk at that
  // moment. The clock adds 7 on each call, so two readings differ by 7, giving the "7 ms" logged
  // below. The restart records the program path and returns restart_error_.
  InstallHooks hooks() {
    return {[this] { caches_at_marks_.push_back(persist::load_all().size()); }, [this] { return ticks_ += 7; },
            [this](const std::filesystem::path& program) -> std::optional<std::string> {
              restarted_.push_back(program.string());
              return restart_error_;
            }};
  }

  Answer install() { return install_update(state_, make(), hooks()); }

  testing_support::DataHome home_;
  testing_support::CapturedLines lines_;
  // owned_ must be declared before state_, which binds to the object it owns.
  const std::unique_ptr<state::AppState> owned_ = state::AppStateForTests::make();
  state::AppState& state_ = *owned_;
  UpdateWorld world_;
  std::vector<size_t> caches_at_marks_;  // the cache files there were at each shutdown mark
  int64_t ticks_ = 0;
  std::vector<std::string> restarted_;
  std::optional<std::string> restart_error_;
};

// The offers are an equal version, an older one, a prerelease of the running version and a
// build-metadata variant of it. None counts as newer, so each check logs "check: up to date", four
// lines in all.
TEST_F(UpdateCommandsTest, CheckUpToDateRepliesNull) {
  for (const char* offered : {"0.9.31", "0.9.30", "0.9.31-rc.2", "0.9.31+rebuild"}) {
    world_.publish({.version = offered});
    EXPECT_EQ(check_update(make()), Answer::null()) << offered;
  }
  EXPECT_EQ(log_messages(), std::vector<std::string>(4, "check: up to date"));
}

TEST_F(UpdateCommandsTest, CheckDescribesANewerVersion) {
  world_.publish();
  EXPECT_EQ(check_update(make()),
            Answer::json(R"({"version":"0.9.32","current":"0.9.31","notes":"Faster scans",)"
                         R"("date":"2025-03-01 9:10:00.0 +00:00:00"})"));
  EXPECT_EQ(log_messages(), std::vector<std::string>{"check: v0.9.32 available (running v0.9.31)"});
}

// Missing notes become an empty string, while a missing date becomes JSON null.
TEST_F(UpdateCommandsTest, CheckWithoutNotesOrDate) {
  world_.publish({.version = "1.0.0-beta.1", .notes = std::nullopt, .pub_date = std::nullopt});
  EXPECT_EQ(check_update(make()),
            Answer::json(R"({"version":"1.0.0-beta.1","current":"0.9.31","notes":"","date":null})"));
}

// check turns the missing-platform error into a message pointing to the download site and logs
// nothing. install returns the raw error after two log lines, and never reaches the shutdown mark.
TEST_F(UpdateCommandsTest, AMissingPlatformIsMappedForCheckAndRawForInstall) {
  world_.publish({.platform = ""});
  EXPECT_EQ(check_update(make()),
            Answer::failure("automatic updates for this platform aren't switched on yet — the newest version is "
                            "always at " +
                            std::string(config::kDownloadSite)));
  EXPECT_TRUE(log_text().empty());

  const std::string raw = "the update feed's platforms list no package for linux-x86_64";
  EXPECT_EQ(install(), Answer::failure(raw));
  EXPECT_EQ(log_messages(), (std::vector<std::string>{"install: re-checking feed", "install: feed check failed: " + raw}));
  EXPECT_TRUE(caches_at_marks_.empty());
}

// Nothing is served, so the common endpoint's error is the last one. A factory that fails has its
// text passed through unchanged by both commands, and nothing is logged.
TEST_F(UpdateCommandsTest, OtherErrorsPassUnchangedAndUnlogged) {
  // Nothing answers: the platform endpoint and the common one cannot be reached.
  const std::string error =
      std::string(testing::kCommonEndpoint) + ": Could not resolve host: " + testing::kCommonEndpoint;
  EXPECT_EQ(check_update(make()), Answer::failure(error));
  const MakeClient broken = [] { return std::variant<UpdateClient, std::string>("the update key is not base64 text"); };
  EXPECT_EQ(check_update(broken), Answer::failure("the update key is not base64 text"));
  EXPECT_EQ(install_update(state_, broken, hooks()), Answer::failure("the update key is not base64 text"));
  EXPECT_TRUE(log_text().empty());
}

TEST_F(UpdateCommandsTest, InstallWithNothingNewer) {
  world_.publish({.version = "0.9.31"});
  EXPECT_EQ(install(), Answer::failure("no update available"));
  EXPECT_EQ(log_messages(), std::vector<std::string>{"install: re-checking feed"});
}

// Two indexes give two cache files, both written before each of the two shutdown marks. The
// restart gets the program path, and the captured lines stay empty.
TEST_F(UpdateCommandsTest, InstallSavesLocksReplacesAndRestarts) {
  install_index("/r1");
  install_index("/r2");
  world_.publish();
  EXPECT_EQ(install(), Answer::null());

  EXPECT_EQ(world_.program_text(), testing::kNewProgram);
  EXPECT_EQ(std::filesystem::status(world_.program).permissions(), std::filesystem::perms(0755));
  EXPECT_TRUE(world_.strays().empty());
  EXPECT_EQ(persist::load_all().size(), 2u);
  // The lock is taken once both caches are written, and again before the restart.
  EXPECT_EQ(caches_at_marks_, (std::vector<size_t>{2, 2}));
  EXPECT_EQ(restarted_, std::vector<std::string>{world_.program});
  EXPECT_EQ(log_messages(), (std::vector<std::string>{
                                "install: re-checking feed",
                                "install: downloading v0.9.32 (current v0.9.31)",
                                "install: download complete - saving caches before installer runs",
                                "install: caches saved in 7 ms + shutdown marked - handing over to installer",
                                "install: download-and-install returned - restarting the application",
                            }));
  EXPECT_TRUE(lines_.lines().empty());
}

// The directory stands where /r1's cache file would go, so that save fails. It is logged as the
// fourth of six lines, while /r2 is still saved and the new program still installed.
TEST_F(UpdateCommandsTest, AFailedCacheSaveIsLoggedAndTheInstallationGoesOn) {
  install_index("/r1");
  install_index("/r2");
  // Folders in the places of both names a root's cache may take make that save's rename fail.
  for (int name = 0; name < 2; ++name) std::filesystem::create_directories(*persist::file_for("/r1") / "inside");
  world_.publish();
  EXPECT_EQ(install(), Answer::null());

  const std::vector<std::string> log = log_messages();
  ASSERT_EQ(log.size(), 6u);
  EXPECT_TRUE(log[3].starts_with("install: [/r1] cache save FAILED: ")) << log[3];
  EXPECT_TRUE(persist::file_for("/r2") && std::filesystem::is_regular_file(*persist::file_for("/r2")));
  EXPECT_EQ(world_.program_text(), testing::kNewProgram);
}

// Each case resets the marks, the cache and the log. The caches are saved and the mark taken once
// the download completes, which is before verification, so each case shows one cache, one mark and
// the failure as the last log line.
TEST_F(UpdateCommandsTest, APackageThatDoesNotVerifyIsNeverInstalled) {
  const testing::TestSigner stranger;
  struct Case {
    const char* what;
    std::string signature;
    std::string error;
  } cases[] = {
      {"signed for other bytes", testing::encode_base64(world_.signer.sign("other program")),
       "the update package does not match its signature"},
      {"signed by another key", testing::encode_base64(stranger.sign(testing::kNewProgram)),
       "the update is signed with key "},
      {"signature not base64", "!!", "the update signature is not base64 text"},
  };
  install_index("/r1");
  for (const Case& c : cases) {
    caches_at_marks_.clear();
    persist::delete_cache("/r1");
    std::filesystem::remove(*platform::app_folder() / "updater.log");
    world_.publish({.signature = c.signature});

    const Answer answer = install();
    EXPECT_FALSE(answer.ok) << c.what;
    EXPECT_TRUE(answer.text.starts_with(c.error)) << c.what << ": " << answer.text;
    EXPECT_EQ(world_.program_text(), testing::kOldProgram) << c.what;
    EXPECT_TRUE(world_.strays().empty()) << c.what;
    EXPECT_TRUE(restarted_.empty()) << c.what;
    // The caches were saved and the lock taken once the download was complete.
    EXPECT_EQ(persist::load_all().size(), 1u) << c.what;
    EXPECT_EQ(caches_at_marks_, std::vector<size_t>{1}) << c.what;
    const std::vector<std::string> log = log_messages();
    ASSERT_FALSE(log.empty()) << c.what;
    EXPECT_EQ(log.back(), "install: download/install failed: " + answer.text) << c.what;
  }
}

// A download that fails before completing reaches neither the cache save nor the shutdown mark.
TEST_F(UpdateCommandsTest, ATruncatedDownloadSavesNothingAndInstallsNothing) {
  install_index("/r1");
  world_.publish();
  world_.http.fail(kPackageUrl, "transfer closed with 9 bytes remaining to read");
  const std::string error = "could not download the update: transfer closed with 9 bytes remaining to read";
  EXPECT_EQ(install(), Answer::failure(error));
  EXPECT_EQ(world_.program_text(), testing::kOldProgram);
  EXPECT_TRUE(persist::load_all().empty());
  EXPECT_TRUE(caches_at_marks_.empty());
  EXPECT_EQ(log_messages().back(), "install: download/install failed: " + error);
}

// The restart's error becomes the answer, although the new program is already in place.
TEST_F(UpdateCommandsTest, ARestartThatCannotStartKeepsTheApplicationRunning) {
  world_.publish();
  restart_error_ = "could not relaunch: Permission denied";
  EXPECT_EQ(install(), Answer::failure("could not relaunch: Permission denied"));
  EXPECT_EQ(world_.program_text(), testing::kNewProgram);
}

// on_get runs inside the first install's requests. The nested install is refused because one is
// already running, and only the first install restarts.
TEST_F(UpdateCommandsTest, ASecondInstallationWhileOneRunsIsRefused) {
  world_.publish();
  std::optional<Answer> second;
  world_.http.on_get = [&] {
    if (!second) second = install();
  };
  EXPECT_EQ(install(), Answer::null());
  EXPECT_EQ(second, Answer::failure("an update is already being installed"));
  EXPECT_EQ(restarted_.size(), 1u);
}

}  // namespace
}  // namespace update

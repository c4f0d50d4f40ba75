/*
 * Builds the table of named commands that the dispatcher serves. Each row holds a name, a sync or
 * async kind, and a route that binds a lambda to the arguments it reads by name: req for required
 * ones and opt for optional ones. Scans, disk-space views, duplicates, hashing, audits, content
 * search, deletion, folder picking and updates hand their work to the runtime's blocking pool and
 * return what join gives back, while light queries run in the calling thread. The table is built
 * once, on first use, and every request is dispatched through it.
 */
#include "main/command_table/command_table.h"

#include <vector>

#include "app/dispatch/dispatcher.h"
#include "features/analysis/audit/audit_cancel.h"
#include "features/analysis/audit/audit_folder.h"
#include "features/analysis/dupes/find_duplicates.h"
#include "features/analysis/dupes/hash_paths.h"
#include "features/analysis/dupes/keeper_rules.h"
#include "features/analysis/space/dir_tree.h"
#include "features/analysis/space/empty_dirs.h"
#include "features/analysis/space/list_dir.h"
#include "features/analysis/space/result_map.h"
#include "features/analysis/space/space_gen.h"
#include "features/analysis/space/subfolders.h"
#include "features/analysis/space/top_files.h"
#include "features/content/content_cancel.h"
#include "features/content/content_search.h"
#include "features/files/audit_again.h"
#include "features/files/delete_paths.h"
#include "features/files/gio_trash.h"
#include "features/panel/current_windows.h"
#include "features/panel/hot_key_status.h"
#include "features/panel/spotlight.h"
#include "features/platform/locate.h"
#include "features/platform/open_reveal.h"
#include "features/platform/pick_folder.h"
#include "features/platform/platform_commands.h"
#include "features/platform/platform_queries.h"
#include "features/platform/volumes.h"
#include "features/scan/exclude_commands.h"
#include "features/scan/index_commands.h"
#include "features/scan/scan_command.h"
#include "features/search/fetch_results.h"
#include "features/search/quick_search.h"
#include "features/search/search.h"
#include "features/search/sort_results.h"
#include "main/command_table/system_update.h"
#include "main/quit/restart_command.h"
#include "shell/desktop/gtk_folder_chooser.h"

namespace command_table {

namespace {

using namespace dispatch;
using namespace dispatch::args;
using reply::Answer;
using enum Kind;

// The body of every command still to come: it takes whatever the row reads.
constexpr auto kLater = [](const Context& context, const auto&...) {
  // Any row routed here answers with a failure naming its command. For "search", that message is
  // "search is not available yet". The generic parameter pack lets this body accept any row's
  // arguments.
  return Answer::failure(not_available_message(context.command));
};

// Runs a disk-space analysis on the blocking pool: its passes over a whole index never take a
// worker's place or the thread that serves the page.
template <typename Work>
Answer on_blocking_pool(const Context& context, Work work) {
  // The callers' closures capture the context and their own locals by reference; all of these are
  // still in scope when join is called here.
  return context.runtime.spawn_blocking(std::move(work)).join();
}

// Packs the three filters (older_days, younger_days, min_bytes) into one member. by_age defaults
// to false, and frn and gen pass through as optionals, so an absent value stays absent.
space::ViewRequest view_request(uint32_t vol, std::optional<uint64_t> frn, std::optional<uint32_t> older_days,
                                std::optional<uint32_t> younger_days, std::optional<uint64_t> min_bytes,
                                std::optional<bool> by_age, std::optional<uint64_t> gen) {
  return {vol, frn, {older_days, younger_days, min_bytes}, by_age.value_or(false), gen};
}

// In every row, the argument readers that follow the lambda appear in the same order as the
// lambda's parameters after the Context, and their names are camel case.
std::vector<Command> make_table() {
  return {
      // Indexing.
      {"scan_path", kAsync,
       route(
           [](const Context& c, const std::string& path) {
             // Whole on the blocking pool: it walks, or waits for the scan of the same root that runs.
             return on_blocking_pool(c, [&c, path] { return scan::scan_path(c.app, path, scan::walk_here); });
           },
           req<Text>("path"))},
      {"scan_drive", kAsync,
       route([](const Context&, const std::string& drive) { return platform::scan_drive(drive); }, req<Char>("drive"))},
      {"forget_volume", kSync,
       route([](const Context& c, uint32_t vol) { return scan::forget_volume(c.app.state, vol); }, req<U32>("vol"))},
      {"has_caches", kSync, route([](const Context&) { return Answer::of(scan::has_caches()); })},
      {"list_indexed", kSync, route([](const Context& c) { return Answer::of(scan::list_indexed(c.app.state)); })},

      // Search.
      {"search", kAsync,
       route(
           [](const Context& c, std::string query, std::optional<bool> include_system, std::optional<bool> use_alloc,
              std::optional<std::vector<uint32_t>> scope) {
             // Only the two flags get defaults, both false. An absent scope is passed on as
             // nullopt, not as an empty list.
             return Answer::of(search::search(c.app.state, {std::move(query), include_system.value_or(false),
                                                            use_alloc.value_or(false), std::move(scope)}));
           },
           req<Text>("query"), opt<Bool>("includeSystem"), opt<Bool>("useAlloc"), opt<U32List>("scope"))},
      {"quick_search", kAsync,
       route(
           [](const Context& c, const std::string& query, std::optional<uint64_t> limit) {
             // limit stays optional. Unlike search, the hits are wrapped by hits_body into a JSON
             // body, and the work runs in the calling thread.
             return Answer::json(search::hits_body(search::quick_search(c.app.state, query, limit)));
           },
           req<Text>("query"), opt<U64>("limit"))},
      {"fetch_results", kAsync,
       route(
           [](const Context& c, uint64_t offset, uint64_t count, std::optional<bool> use_alloc) {
             // offset and count are both required, use_alloc defaults to false, and the reply has
             // the same hits_body shape as quick_search.
             return Answer::json(
                 search::hits_body(search::fetch_results(c.app.state, offset, count, use_alloc.value_or(false))));
           },
           req<U64>("offset"), req<U64>("count"), opt<Bool>("useAlloc"))},
      {"sort_results", kAsync,
       route(
           [](const Context& c, const std::string& key, bool desc, std::optional<bool> use_alloc) {
             // desc is required, with no default.
             return Answer::of(search::sort_results(c.app.state, key, desc, use_alloc.value_or(false)));
           },
           req<Text>("key"), req<Bool>("desc"), opt<Bool>("useAlloc"))},

      // Disk-space views, duplicates and the folder audit.
      {"result_map", kAsync,
       route([](const Context& c) { return on_blocking_pool(c, [&c] { return space::result_map(c.app.state); }); })},
      {"list_dir", kAsync,
       route(
           [](const Context& c, uint32_t vol, auto frn, auto older, auto younger, auto min_bytes, auto by_age,
              auto gen) {
             // The request is built before entering the pool, so the closure captures one finished
             // value rather than seven optionals.
             const space::ViewRequest request = view_request(vol, frn, older, younger, min_bytes, by_age, gen);
             return on_blocking_pool(c, [&] { return space::list_dir(c.app.state, request); });
           },
           req<U32>("vol"), opt<U64>("frn"), opt<U32>("olderDays"), opt<U32>("youngerDays"), opt<U64>("minBytes"),
           opt<Bool>("byAge"), opt<U64>("gen"))},
      {"list_subfolders", kAsync,
       route(
           [](const Context& c, uint32_t vol, std::optional<uint64_t> frn) {
             // An absent frn is passed through as nullopt.
             return on_blocking_pool(c, [&] { return space::list_subfolders(c.app.state, vol, frn); });
           },
           req<U32>("vol"), opt<U64>("frn"))},
      {"dir_tree", kAsync,
       route(
           [](const Context& c, uint32_t vol, auto frn, uint64_t depth, uint64_t per_node, auto older, auto younger,
              auto min_bytes, auto by_age, auto gen) {
             // Reuses the list_dir request and adds depth and per_node, both of which are required
             // here.
             const space::TreeRequest request{view_request(vol, frn, older, younger, min_bytes, by_age, gen), depth,
                                              per_node};
             return on_blocking_pool(c, [&] { return space::dir_tree(c.app.state, request); });
           },
           req<U32>("vol"), opt<U64>("frn"), req<U64>("depth"), req<U64>("perNode"), opt<U32>("olderDays"),
           opt<U32>("youngerDays"), opt<U64>("minBytes"), opt<Bool>("byAge"), opt<U64>("gen"))},
      {"top_files", kAsync,
       route(
           [](const Context& c, uint32_t vol, uint64_t count) {
             // Both vol and count are required.
             return on_blocking_pool(c, [&] { return space::top_files(c.app.state, vol, count); });
           },
           req<U32>("vol"), req<U64>("count"))},
      {"set_space_gen", kSync,
       route([](const Context& c, uint64_t gen) { return space::set_space_gen(c.app.state, gen); }, req<U64>("gen"))},
      {"find_empty_dirs", kAsync,
       route(
           [](const Context& c, const std::string& path) {
             // Dereferences the pointer from system_folders() in the pool thread and passes the
             // folders by reference.
             return on_blocking_pool(c, [&] { return space::find_empty_dirs(c.app.state, path, *space::system_folders()); });
           },
           req<Path>("path"))},
      {"find_duplicates", kAsync,
       route(
           [](const Context& c, std::optional<bool> include_system, std::optional<uint64_t> min_bytes,
              std::optional<std::vector<uint32_t>> scope) {
             // When absent, min_bytes becomes 1 and include_system becomes false.
             const dupes::DupRequest request{include_system.value_or(false), min_bytes.value_or(1), std::move(scope)};
             return on_blocking_pool(c, [&] { return dupes::find_duplicates_command(c.app.state, request); });
           },
           opt<Bool>("includeSystem"), opt<U64>("minBytes"), opt<U32List>("scope"))},
      {"hash_paths", kAsync,
       route(
           [](const Context& c, std::vector<std::string> paths) {
             // paths is this lambda's own by-value copy, so moving it into the command inside the
             // closure empties only that copy.
             return on_blocking_pool(c, [&] { return dupes::hash_paths_command(c.app, std::move(paths)); });
           },
           // Each path is checked on its own (dupes/hash_paths.h): one that names no file is
           // answered with why, beside the others.
           req<TextList>("paths"))},
      {"set_keeper_rules", kSync,
       route([](const Context&, std::vector<std::string> priority,
                std::string tiebreak) { return dupes::set_keeper_rules(std::move(priority), std::move(tiebreak)); },
             req<TextList>("priority"), req<Text>("tiebreak"))},
      {"get_keeper_rules", kSync, route([](const Context&) { return dupes::get_keeper_rules(); })},
      {"audit_folder", kAsync,
       route(
           [](const Context& c, const std::string& path, bool ignore_dotfiles) {
             // The audit gets two ways to reach the pool: release hands jobs over and drops
             // spawn_blocking's result without joining, while the runner passed to audit_folder
             // joins and returns the answer.
             audit::FolderAudit setup;
             setup.task.release = [&c](std::function<void()> job) { c.runtime.spawn_blocking(std::move(job)); };
             return audit::audit_folder(c.app, path, ignore_dotfiles, [&c](auto work) {
               return c.runtime.spawn_blocking(std::move(work)).join();
             }, setup);
           },
           req<Path>("path"), req<Bool>("ignoreDotfiles"))},
      {"audit_cancel", kSync, route([](const Context& c) { return audit::audit_cancel(c.app.state); })},

      // Content search.
      {"content_search", kAsync,
       route(
           [](const Context& c, const std::string& text, bool case_sensitive) {
             // Both the pool and the joining runner are passed to content_search.
             content::RunOptions options;
             options.pool = &content::process_pool();  // its workers serve search after search
             return content::content_search(
                 c.app, text, case_sensitive,
                 [&c](auto work) { return c.runtime.spawn_blocking(std::move(work)).join(); }, options);
           },
           req<Text>("text"), req<Bool>("caseSensitive"))},
      {"content_cancel", kSync, route([](const Context& c) { return content::content_cancel(c.app.state); })},

      // Shell: platform queries and the other edition's commands.
      {"list_volumes", kSync,
       route([](const Context&) { return Answer::of(platform::list_volumes(platform::system_volumes())); })},
      {"cloud_offline", kSync,
       route([](const Context&,
                const std::vector<std::string>& roots) { return Answer::of(platform::cloud_offline(roots)); },
             req<PathList>("roots"))},
      {"full_disk_access", kSync, route([](const Context&) { return Answer::of(platform::full_disk_access()); })},
      {"open_fda_settings", kSync, route([](const Context&) { return platform::open_fda_settings(); })},
      {"platform_info", kSync, route([](const Context&) { return Answer::of(platform::platform_info()); })},
      {"is_elevated", kSync, route([](const Context&) { return platform::is_elevated(); })},
      {"helper_running", kSync, route([](const Context&) { return platform::helper_running(); })},
      {"relaunch_elevated", kSync, route([](const Context&) { return platform::relaunch_elevated(); })},
      {"helper_install", kAsync, route([](const Context&) { return platform::helper_install(); })},

      // Shell: files, folders and the exclude list.
      {"reveal_path", kSync,
       route(
           [](const Context&, const std::string& path) {
             // Revealing gets both the D-Bus file manager and the default handler from gio, while
             // open_path receives only the handler.
             return platform::reveal_path(path, platform::dbus_file_manager(), platform::gio_default_handler());
           },
           req<Path>("path"))},
      {"open_path", kSync,
       route([](const Context&,
                const std::string& path) { return platform::open_path(path, platform::gio_default_handler()); },
             req<Path>("path"))},
      {"pick_folder", kAsync, route([](const Context& c) {
         // The GTK chooser runs on the blocking pool; the closure captures nothing.
         return c.runtime.spawn_blocking([] { return platform::pick_folder(desktop::gtk_folder_chooser()); }).join();
       })},
      {"locate_path", kSync,
       route([](const Context& c, const std::string& path) { return platform::locate_path(c.app.state, path); },
             req<PathText>("path"))},
      {"add_exclude", kSync,
       route([](const Context& c, const std::string& term) { return scan::add_exclude(c.app.state, term); },
             req<PathText>("term"))},
      {"remove_exclude", kSync,
       route([](const Context& c, const std::string& term) { return scan::remove_exclude(c.app.state, term); },
             req<PathText>("term"))},
      {"list_excludes", kSync, route([](const Context&) { return scan::list_excludes(); })},
      {"delete_paths", kAsync,
       route(
           [](const Context& c, const std::vector<std::string>& paths,
              const std::optional<std::vector<nlohmann::json>>& checks) {
             // When checks is absent, an empty list is read instead, so that case gives whatever
             // read_reliances returns for no checks.
             auto reliances = files::read_reliances(checks.value_or(std::vector<nlohmann::json>{}));
             // A malformed check is answered as an invalid "checks" argument before any guard is
             // built or any path is touched.
             if (auto* fault = std::get_if<std::string>(&reliances))
               return Answer::failure(invalid_arg_message(c.command, "checks", *fault));
             files::GuardSetup guard;
             // As for audit_folder, one runner joins for the answer and the other only hands jobs
             // to the pool.
             guard.audit = files::audit_again_with(
                 c.app, [&c](auto work) { return c.runtime.spawn_blocking(std::move(work)).join(); },
                 [&c](std::function<void()> job) { c.runtime.spawn_blocking(std::move(job)); });
             return on_blocking_pool(c, [&] {
               // The variant holds Reliances here, because the string case has already returned
               // above. The app's events are passed by address.
               return files::delete_paths(c.app.state, paths, files::gio_trash(), std::get<files::Reliances>(reliances),
                                          guard, &c.app.events);
             });
           },
           req<PathList>("paths"), opt<ObjectList>("checks"))},

      // Shell: the application itself.
      {"restart_app", kSync, route([](const Context&) { return quit::restart_app(); })},
      {"quit_app", kSync, route([](const Context&) { return quit::quit_app(); })},
      {"hide_spotlight", kSync, route([](const Context&) {
         // hide_spotlight returns nothing, so the row answers null itself.
         panel::hide_spotlight(panel::current_windows());
         return Answer::null();
       })},
      {"hot_key_status", kSync,
       route([](const Context&) { return panel::hot_key_status_reply(panel::process_hot_key_status()); })},
      {"check_update", kAsync, route([](const Context& c) {
         // The closure uses the process's update client and captures nothing from the request.
         return c.runtime.spawn_blocking([] { return update::check_update(system_update_client); }).join();
       })},
      {"install_update", kAsync, route([](const Context& c) {
         // Only the state is captured, by reference, for use on the pool thread.
         state::AppState& state = c.app.state;
         return c.runtime
             .spawn_blocking(
                 [&state] { return update::install_update(state, system_update_client, system_install_hooks()); })
             .join();
       })},
  };
}

}  // namespace

std::span<const dispatch::Command> command_table() {
  // A function-local static is initialised once, even when the first calls come from several
  // threads at once, and it lasts until exit, so the returned span stays valid.
  static const std::vector<Command> table = make_table();
  return table;
}

bool invoke_dispatcher(const state::App& app, dispatch::Runtime& runtime, request::Request request) {
  // Returns whatever dispatch reports for the request, which is moved in.
  return dispatch::dispatch(command_table(), app, runtime, std::move(request));
}

// For "scan_path", this gives "scan_path is not available yet".
std::string not_available_message(std::string_view command) { return std::string(command) + " is not available yet"; }

}  // namespace command_table

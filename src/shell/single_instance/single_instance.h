// One running Seekwell per user: a second launch hands its arguments and working folder to the
// first process and ends.
//
// The first process holds an advisory lock on "instance.lock" in the application folder for its
// whole life, listens on "instance.sock" in $XDG_RUNTIME_DIR/seekwell (in the application folder
// when XDG_RUNTIME_DIR is unset, or when the socket's path there would be longer than a socket
// address holds), and writes where it listens to "instance.where" beside the lock. So every launch
// on the same home finds the first, whatever its own runtime folder (a `su` shell, SSH, cron),
// and two such launches never both become the instance. Without a usable application folder the
// runtime folder holds all three, as a place of this session alone. Each folder is of mode 0700
// and owned by the user; the record is read only when it is the user's own file and not a link,
// and followed only to an "instance.sock" in such a folder. A socket left by a process that is
// gone is recognised by the free lock and replaced. A connecting peer whose user id differs from
// ours (checked with SO_PEERCRED) is refused, as is a message over the size limits or cut short;
// a refused message reaches no handler.
//
// The arguments go only to a process of our own user, through a folder of our own: a second
// launch hands nothing over when the folder is a symbolic link or another user's (a shared
// runtime folder where someone else made "seekwell" first), nor when the listening process is
// another user's. Such a folder is not ours to use at all, so that launch starts on its own,
// without single instance, and says why on standard error: the user asked for the program, and
// another user must not be able to keep it from starting.
//
// Wire format, every number a little-endian u32: the count n of texts (at least 1), then n
// times (length, bytes); the first text is the working folder, the rest the arguments. The first
// process answers one byte "K" once the handler has been called.
#pragma once

#include <sys/types.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/platform.h"

namespace single_instance {

inline constexpr size_t kMaxTexts = 1024;           // working folder + arguments
inline constexpr size_t kMaxText = 64 * 1024;       // bytes of one text
inline constexpr size_t kMaxMessage = 1024 * 1024;  // bytes of all texts together

// Called on the listener's thread with a second launch's arguments (argument 0 included) and its
// working folder.
using Handler = std::function<void(std::vector<std::string> args, std::string cwd)>;

// Answers the user id of the process at the other end of a connected socket; none on failure.
using PeerUid = std::function<std::optional<uid_t>(int socket_fd)>;
std::optional<uid_t> socket_peer_uid(int socket_fd);  // SO_PEERCRED

// Who this process is and who is at the other end of a socket: the real ones, or fakes in tests.
struct Credentials {
  uid_t user = ::geteuid();
  PeerUid peer_uid = socket_peer_uid;
};

// Where an instance is found: the lock and the record of where it listens in `home`, its socket
// in `sockets` (the same folder, or a shorter path elsewhere).
struct Place {
  std::filesystem::path home;
  std::filesystem::path sockets;
};

// The application folder and $XDG_RUNTIME_DIR/seekwell of `env` as a Place; none when neither is
// known. Nothing is created.
std::optional<Place> instance_place(const platform::EnvLookup& env, uid_t user = ::geteuid());

// Sends `args` and `cwd` to the running instance and waits for its answer. True when it took
// them: this process should end. False when no instance listens or it refused, and when the
// folder or the listening process is not the user's: then nothing is sent.
// `dir`, when given, is a Place of one folder that holds all.
bool try_hand_over(const std::vector<std::string>& args, const std::string& cwd,
                   const std::optional<std::filesystem::path>& dir, const Credentials& credentials = {});
bool try_hand_over(const std::vector<std::string>& args, const std::string& cwd, const std::optional<Place>& place,
                   const Credentials& credentials);
bool try_hand_over(const std::vector<std::string>& args, const std::string& cwd);

// The first instance's listener; stops and removes its socket when destroyed.
class Listener {
 public:
  virtual ~Listener() = default;
  // Takes no more hand-overs and removes the socket, but keeps the lock until destroyed: a
  // process on its way out must not take a later launch's arguments, and that launch must not
  // become the instance until this one has gone.
  virtual void stop_accepting() = 0;
};

// Takes the lock and starts listening on a thread of its own. Null when another live instance
// holds the lock (hand over to it instead) or the folder, lock or socket cannot be made.
std::unique_ptr<Listener> start_listener(Handler handler, const std::optional<std::filesystem::path>& dir,
                                         PeerUid peer_uid = socket_peer_uid);
std::unique_ptr<Listener> start_listener(Handler handler, const std::optional<Place>& place, PeerUid peer_uid);
std::unique_ptr<Listener> start_listener(Handler handler);

// Start-up's use of both: hand over when an instance runs (handed_over), else become the one
// (listener). Retries a few times when the other instance is between its lock and its socket.
// With neither (no folder, the other instance never answers) the process starts on its own; so
// it does at once, with a line on standard error, when the folder is not the user's.
struct Claim {
  bool handed_over = false;
  std::unique_ptr<Listener> listener;
};
Claim claim(const std::vector<std::string>& args, const std::string& cwd, Handler handler);
Claim claim(const std::vector<std::string>& args, const std::string& cwd, Handler handler,
            const std::optional<std::filesystem::path>& dir, const Credentials& credentials);
Claim claim(const std::vector<std::string>& args, const std::string& cwd, Handler handler,
            const std::optional<Place>& place, const Credentials& credentials);

}  // namespace single_instance

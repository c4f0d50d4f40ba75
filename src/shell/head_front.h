// The front of the shell's server: one thread that accepts connections and reads each request's
// head, so that no connection thread is held by a peer before its head is in and allowed.
//
// A local program can open any number of connections and send their heads a byte at a time.
// Here such a connection costs a descriptor and a buffer of at most kMaxHead bytes, never a
// thread: every socket waits in one epoll set, and only a complete head that the transport
// admits (it carries the secret) goes on to a connection thread, with the bytes read so far. A
// served connection comes back here for its next head (resume), so an idle kept-alive connection
// holds no thread either.
//
// Bounds: a head must be complete within `head_deadline` of when it is awaited (the connection
// accepted, or its previous answer sent), else the connection is closed; a head longer than
// kMaxHead is closed unread; and at most `max_waiting` connections wait for a head at once:
// beyond that the one that has waited longest is closed, so a new connection, a page's among
// them, is always taken. A refused head is answered 403 "forbidden" from here and closed.
//
// Time comes from an injectable clock, so the deadline is tested with a clock the test moves;
// while connections wait, the deadlines are looked at every kDeadlineCheck at the latest.
#pragma once

#include <sys/types.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/unique_fd.h"

namespace shell {

// Far above a page's heads (well under 2 KiB) and the HTTP library's own 8 KiB a line, and small
// enough that thousands of waiting connections cost little memory.
inline constexpr std::size_t kMaxHead = 16 << 10;
inline constexpr std::chrono::milliseconds kDeadlineCheck{250};

// A connection whose head is complete: its socket (blocking again, owned by the receiver) and
// every byte read from it so far, the head first.
struct ReadyConnection {
  int sock = -1;
  std::string bytes;
  std::size_t served = 0;  // requests answered on it before
};

class HeadFront {
 public:
  using Clock = std::function<std::chrono::steady_clock::time_point()>;
  // Whether a complete head (up to and with its empty line) may be served.
  using Admit = std::function<bool(std::string_view head)>;
  // Takes an admitted connection; it must close the socket or hand it back with resume().
  using Serve = std::function<void(ReadyConnection connection)>;

  struct Limits {
    std::size_t max_waiting = 4096;
    std::chrono::milliseconds head_deadline{5000};
  };

  // `listening` is a bound, listening socket; the front owns it from here on.
  HeadFront(int listening, Limits limits, Admit admit, Serve serve, Clock clock);
  ~HeadFront();
  HeadFront(const HeadFront&) = delete;
  HeadFront& operator=(const HeadFront&) = delete;

  // False when the front's own descriptors cannot be made.
  bool ready() const { return epoll_.valid() && wake_.valid(); }

  // Accepts and reads until stop(); on the calling thread. Closes every waiting connection then.
  void run();
  // Ends run() (from any thread). Later resumes close their sockets.
  void stop();

  // A served connection waits for its next head here (from any thread); bytes already read
  // past the previous request are its start.
  void resume(ReadyConnection connection);

 private:
  struct Waiting {
    ReadyConnection connection;
    std::chrono::steady_clock::time_point deadline;
  };
  using Queue = std::list<Waiting>;  // in deadline order: every wait is as long

  void take_resumed();
  void accept_all();
  void add(ReadyConnection connection);
  void on_readable(int sock);
  // Hands on or refuses the connection when its head is complete; true when it left the queue.
  bool settle(Queue::iterator it);
  void close_waiting(Queue::iterator it);
  void close_expired();
  int wait_timeout() const;

  const platform::UniqueFd listening_;
  const Limits limits_;
  const Admit admit_;
  const Serve serve_;
  const Clock clock_;
  platform::UniqueFd epoll_;
  platform::UniqueFd wake_;   // eventfd: resumes or stop
  platform::UniqueFd spare_;  // given up for a moment to refuse a connection when descriptors run out
  Queue queue_;
  std::unordered_map<int, Queue::iterator> by_socket_;
  std::array<char, 16 << 10> piece_;

  std::mutex mutex_;  // guards what other threads hand in
  std::vector<ReadyConnection> resumed_;
  bool stopping_ = false;
};

}  // namespace shell

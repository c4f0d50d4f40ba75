/*
 * Sends every log line through one process-wide sink under one mutex: line() passes the text to an
 * installed sink, or writes it to standard error when none is set, and root_line() adds the
 * "[root] " prefix before calling line().
 */
#include "base/stderr_log.h"

#include <unistd.h>

#include <mutex>
#include <string>
#include <utility>

namespace stderr_log {
namespace {

void write_stderr(std::string_view text) {
  std::string whole(text);
  whole.push_back('\n');
  ssize_t ignored = ::write(STDERR_FILENO, whole.data(), whole.size());
  (void)ignored;  // best effort: a closed standard error must not fail the caller
}

std::mutex& sink_mutex() {
  static std::mutex m;
  return m;
}

Sink& current() {
  static Sink sink;
  return sink;
}

}  // namespace

void line(std::string_view text) {
  std::lock_guard lock(sink_mutex());
  // The sink is called with the lock held, so it never receives two lines at once.
  if (current()) current()(text);
  else write_stderr(text);
}

Sink set_sink(Sink sink) {
  std::lock_guard lock(sink_mutex());
  return std::exchange(current(), std::move(sink));
}

void root_line(std::string_view root, std::string_view text) {
  std::string whole;
  whole.reserve(root.size() + text.size() + 3);
  whole.append("[").append(root).append("] ").append(text);
  line(whole);
}

}  // namespace stderr_log

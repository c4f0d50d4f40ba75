// The login item: whether Seekwell starts when the user logs in, and the switch that changes it.
//
// On Linux the login item is an XDG autostart entry, "<config>/autostart/com.brambleway.seekwell.desktop"
// with `Exec=<program> --hidden` (<config> is $XDG_CONFIG_HOME, else HOME/.config). Its status is
// read back from the file every time, never remembered, so a change made elsewhere (a desktop's
// startup-applications tool) shows on the next question.
//
// An installed program takes over an item that is on but starts another program (a build folder's
// that ran first, another installation's): the item then starts the installed program
// (follow_program, which the setup step asks of an installed program only).
//
// The service is looked up afresh on every call: none when there is no configuration folder or the
// program's own path is unknown; then nothing is enabled and setting changes nothing.
// Every operation is best effort: errors are swallowed, nothing is logged or shown.
#pragma once

#include <functional>
#include <memory>

namespace login_item {

class Service {
 public:
  virtual ~Service() = default;
  virtual bool is_enabled() = 0;
  // Registers (true) or unregisters (false); the outcome is not reported.
  virtual void set(bool on) = 0;
  // When the item is on but starts another program, makes it start this one; an item that is
  // off, missing or this program's stays as it is. A service without such items does nothing.
  virtual void follow_program() {}
};

// Finds the service; null when there is none.
using ServiceLookup = std::function<std::unique_ptr<Service>()>;

// The real lookup: the autostart entry of this user and this program.
std::unique_ptr<Service> service();

// True when a service exists and reports the item enabled.
bool is_enabled(const ServiceLookup& lookup = service);

// Without a service, nothing happens.
void set(bool on, const ServiceLookup& lookup = service);

// Service::follow_program of the service found; without one, nothing happens.
void follow_program(const ServiceLookup& lookup = service);

}  // namespace login_item

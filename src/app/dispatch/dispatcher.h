// The command dispatcher: the one handler the bridge calls for every request of the pages.
//
// A request names a command exactly (byte for byte: no case folding, trimming, aliases or
// prefixes). A name that is no command is not handled: the dispatcher returns false without
// touching the answer channel, and the bridge answers with its not-found text. Otherwise it
// returns true and the request is answered exactly once through its channel:
// - a synchronous command reads its arguments and runs its body inside the call, on the caller's
//   thread, and has answered before the call returns;
// - an asynchronous command becomes one task on the runtime, holding the request; the call
//   returns at once, and the task reads the arguments, runs the body and answers. Answers of
//   different requests arrive in any order.
// A successful body's JSON text goes out as ok(), a failure's message unchanged as fail(); a body
// that throws fails with the exception's text. The dispatcher holds no state and takes no lock.
//
// Plugging in (at start-up, before the transport starts), over the pages' table
// (main/command_table/command_table.h):
//   bridge.set_handler([&](request::Request r) { return command_table::invoke_dispatcher(app, runtime, std::move(r));
//   });
#pragma once

#include <span>

#include "app/dispatch/command.h"
#include "app/dispatch/runtime.h"
#include "app/state/events.h"
#include "app/request/request.h"

namespace dispatch {

// Dispatches over the given table; the table must outlive every task it starts.
bool dispatch(std::span<const Command> table, const state::App& app, Runtime& runtime, request::Request request);

}  // namespace dispatch

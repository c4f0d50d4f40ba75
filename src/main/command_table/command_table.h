// The 44 commands of the pages, one row each: name, kind, and the handler binding the row's
// arguments (keys in extraction order, types, required or optional) to its body.
//
// Every command is routed. A command whose body is not built yet still reads its arguments by
// its row, so the page meets the same argument errors as later, and then answers
// not_available_message(name).
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "app/dispatch/command.h"
#include "app/dispatch/runtime.h"
#include "app/request/request.h"
#include "app/state/events.h"

namespace command_table {

// The table, in the order of the subsystems: indexing, search, analyses, content, shell.
std::span<const dispatch::Command> command_table();

// Dispatches over the command table of the pages.
bool invoke_dispatcher(const state::App& app, dispatch::Runtime& runtime, request::Request request);

// "{name} is not available yet": the answer of a command whose body is still to come.
std::string not_available_message(std::string_view command);

}  // namespace command_table

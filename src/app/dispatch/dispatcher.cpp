/*
 * Looks up a request's command by exact name and answers through its channel, inline for
 * synchronous commands or from a runtime task otherwise; run_and_answer turns the handler's
 * Answer, or a thrown std::exception, into ok() or fail().
 */
#include "app/dispatch/dispatcher.h"

#include <exception>
#include <utility>

namespace dispatch {

namespace {

const Command* find_command(std::span<const Command> table, std::string_view name) {
  for (const Command& command : table)
    if (command.name == name) return &command;
  return nullptr;
}

void run_and_answer(const Command& command, const Context& context, const request::Request& request) {
  reply::Answer answer;
  try {
    answer = command.run(context, request.payload);
  } catch (const std::exception& e) {
    answer = reply::Answer::failure(e.what());
  }
  if (answer.ok)
    request.answer->ok(std::move(answer.text));
  else
    request.answer->fail(std::move(answer.text));
}

}  // namespace

bool dispatch(std::span<const Command> table, const state::App& app, Runtime& runtime, request::Request request) {
  const Command* command = find_command(table, request.name);
  if (!command) return false;
  // The name is taken from the table, not the request, so it stays valid after the request is
  // moved into the task.
  const Context context{app, runtime, command->name};
  if (command->kind == Kind::kSync) {
    run_and_answer(*command, context, request);
  } else {
    runtime.spawn([command, context, request = std::move(request)] { run_and_answer(*command, context, request); });
  }
  return true;
}

}  // namespace dispatch

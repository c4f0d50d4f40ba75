// One command of the pages: its name, whether it runs inside the dispatcher call or as a task,
// and its handler, which reads the row's arguments and runs the body.
//
// Bodies never see JSON: route() binds a body to its argument list, reads the arguments in list
// order with the bridge's rules (args.h) and calls the body with the typed values only when all
// of them were read; otherwise the body does not run and the first failure's text is the answer.
// A body takes the Context first, then one value per argument (an optional one as
// std::optional), and returns its reply::Answer.
#pragma once

#include <functional>
#include <string_view>
#include <tuple>
#include <utility>

#include "app/dispatch/args.h"
#include "app/dispatch/runtime.h"
#include "app/reply/answer.h"
#include "app/state/events.h"
#include "app/request/request.h"

namespace dispatch {

enum class Kind { kSync, kAsync };

// What a body gets besides its arguments: the application handle (state and events), the
// runtime for long work, and the command's own name.
struct Context {
  state::App app;
  Runtime& runtime;
  std::string_view command;
};

using Handler = std::function<reply::Answer(const Context&, const request::Payload&)>;

struct Command {
  std::string_view name;
  Kind kind;
  Handler run;
};

template <typename Body, typename... Specs>
Handler route(Body body, Specs... specs) {
  return [body, specs...](const Context& context, const request::Payload& payload) -> reply::Answer {
    args::ArgReader reader(context.command, payload);
    std::tuple<typename Specs::Out...> values;
    const bool read = std::apply([&](auto&... value) { return (reader.read(specs, value) && ...); }, values);
    if (!read) return reply::Answer::failure(reader.error());
    return std::apply([&](auto&... value) { return body(context, std::move(value)...); }, values);
  };
}

}  // namespace dispatch

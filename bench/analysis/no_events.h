// The event sink of the in-process benchmarks: progress events go nowhere, so that what is timed
// is the work and not a page's delivery.
#pragma once

#include <string>
#include <string_view>

#include "app/state/events.h"

namespace bench_files {

class NoEvents final : public state::EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace bench_files

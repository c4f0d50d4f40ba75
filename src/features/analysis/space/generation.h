// The disk-space view generation: how a folder listing or tree learns that the page has moved on.
//
// The page raises `space_gen` (set_space_gen, no lock) before every navigation and sends the
// same number with its request. A request that carries a generation reads the counter before
// row 0 of every full pass over the rows and then every kCheckRows rows; once a newer generation
// was announced it gives up with kSuperseded, so the newest navigation does not wait behind an
// older one for the `indexes` lock. A request without a generation never gives up.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace space {

inline constexpr std::string_view kSuperseded = "superseded";

class GenerationCheck {
 public:
  static constexpr size_t kCheckRows = 262'144;

  // No generation: never superseded.
  GenerationCheck() = default;
  GenerationCheck(const std::atomic<uint64_t>& space_gen, std::optional<uint64_t> gen)
      : space_gen_(&space_gen), gen_(gen) {}

  // Whether a generation newer than the request's has been announced (one atomic load).
  bool superseded() const { return gen_ && space_gen_ && space_gen_->load() > *gen_; }

 private:
  const std::atomic<uint64_t>* space_gen_ = nullptr;
  std::optional<uint64_t> gen_;
};

}  // namespace space

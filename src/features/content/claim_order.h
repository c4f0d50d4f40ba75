// The order in which the workers of a content search claim its candidates.
//
// A document (PDF or Office) costs its text extraction, which can take longer than thousands of
// plain files together; claimed last, one large manual would keep the search running alone on
// one worker after the others had finished. So the documents come first, the largest (by the
// recorded size) first, and then every other file in its place in the list. The hits keep the
// candidates' own order whatever the order of the claims.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "features/content/candidate.h"

namespace content {

// Positions in the list, each once, in the order they are to be claimed.
std::vector<uint32_t> claim_order(std::span<const Candidate> candidates);

}  // namespace content

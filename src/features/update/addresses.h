// The addresses the updater asks: its endpoints with the platform filled in, and the rule for
// which addresses it may fetch at all.
//
// Only https is fetched, so the feed and the package cannot be read or swapped on the way (the
// signature guards the package, but not the feed's version, notes or date). Plain http is
// allowed to a loopback host only, the update server that tests run on this machine. Addresses
// are split by libcurl's own URL parser, so the host checked is the host that will be asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace update {

// The platform word of this build in the feed.
inline constexpr std::string_view kFeedTarget = "linux";

// `endpoint` with every "{{target}}" and "{{arch}}" replaced.
std::string fill_endpoint(std::string endpoint, std::string_view target, std::string_view arch);

// The feed's word for a processor, from the kernel's machine name (uname -m): "x86_64",
// "aarch64", "armv7" for the 32-bit ARM v7 and v8 names, "i686" for the 32-bit x86 ones; any
// other name stays as it is.
std::string feed_arch(std::string_view machine);

// feed_arch of this machine.
std::string machine_arch();

// Empty when the updater may fetch `url`; otherwise why not ("... must use https: <url>").
std::optional<std::string> refuse_address(const std::string& url);

}  // namespace update

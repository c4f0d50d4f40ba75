// The system's libsodium, opened at the first minisign key or signature the self-update reads.
//
// Only the self-update checks signatures, and loading libsodium costs about a millisecond of
// processor time before `main` on every start, a console run's included. So it is opened with
// dlopen at its first use (and started with sodium_init), and the functions the check calls are
// looked up into one table.
//
// Loaded at most once (on any thread: the first call opens it, later ones wait for it); read-only
// afterwards.
#pragma once

#include <sodium.h>

#include <optional>
#include <string>

namespace update {

// The libsodium functions the update uses.
struct Sodium {
  decltype(&::sodium_init) init;
  decltype(&::sodium_base642bin) base642bin;
  decltype(&::crypto_generichash) generichash;
  decltype(&::crypto_sign_verify_detached) sign_verify_detached;
};

// Opens and starts the library on the first call only; none when it is ready, else why not (each
// call gives the first call's answer).
std::optional<std::string> load_sodium();

// The table; only after load_sodium succeeded.
const Sodium& sodium();

}  // namespace update

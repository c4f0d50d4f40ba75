// The system's libzip, opened at the first Office document the content search reads.
//
// Only the content search reads ZIP archives, and libzip with the compression libraries it brings
// costs about a millisecond of processor time before `main` on every start, a console run's
// included. So it is opened with dlopen at its first use, and the functions the archive reader
// calls are looked up into one table.
//
// Loaded at most once (on any thread: the first call opens it, later ones wait for it); read-only
// afterwards.
#pragma once

#include <zip.h>

#include <optional>
#include <string>

namespace extract {

// The libzip functions the archive reader uses, each named after its function without the
// "zip_" prefix.
struct Zip {
  decltype(&::zip_fdopen) fdopen;
  decltype(&::zip_discard) discard;
  decltype(&::zip_get_num_entries) get_num_entries;
  decltype(&::zip_get_name) get_name;
  decltype(&::zip_name_locate) name_locate;
  decltype(&::zip_stat_init) stat_init;
  decltype(&::zip_stat_index) stat_index;
  decltype(&::zip_fopen_index) fopen_index;
  decltype(&::zip_fread) fread;
  decltype(&::zip_fclose) fclose;
};

// Opens the library and fills the table on the first call only; none when it is open, else the
// loader's text (each call gives the first call's answer), which the first call also writes to
// standard error: every Office document is then read raw.
std::optional<std::string> load_zip();

// The table; only after load_zip succeeded.
const Zip& zip_library();

}  // namespace extract

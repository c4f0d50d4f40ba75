// The system's libcurl, opened at the first fetch.
//
// Only the self-update fetches (and splits addresses with libcurl's parser), and libcurl with
// the TLS, Kerberos, LDAP and SSH libraries it brings costs about 8 ms before `main` on every
// start, a console run's included. So it is opened with dlopen when the first fetch or address
// check is made, and the functions the client calls are looked up into one table (the program
// stays one file, which is what the self-update replaces).
//
// Loaded at most once (on any thread: the first call opens it, later ones wait for it); read-only
// afterwards.
#pragma once

#include <curl/curl.h>

#include <optional>
#include <string>

namespace update {

// The libcurl functions the client uses.
struct Curl {
  decltype(&::curl_global_init) global_init;
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_perform) easy_perform;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_url) url;
  decltype(&::curl_url_cleanup) url_cleanup;
  decltype(&::curl_url_set) url_set;
  decltype(&::curl_url_get) url_get;
  decltype(&::curl_free) free;
};

// Opens the library, fills the table and initialises libcurl, on the first call only; none when
// it is open, else the loader's text (each call gives the first call's answer).
std::optional<std::string> load_curl();

// The table; only after load_curl succeeded.
const Curl& curl();

}  // namespace update

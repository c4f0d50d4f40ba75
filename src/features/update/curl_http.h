// HttpClient through libcurl: TLS with the system's certificate store and host name checks,
// http and https only, redirects followed (at most 5, to https only), a 30 s connect limit, and
// a transfer that makes no progress for 60 s is given up. libcurl is opened by the first fetch
// (curl_library.h); where it cannot be, each fetch fails with the loader's reason.
#pragma once

#include "features/update/http_client.h"

namespace update {

// One client for the whole process; it keeps no state between fetches and may be used from
// several threads at once.
HttpClient& curl_http_client();

}  // namespace update

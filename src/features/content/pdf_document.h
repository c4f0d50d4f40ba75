// The plain text of every page of a PDF document held in memory, through poppler's C++ interface.
//
// Only the PDF text helper program links this (and with it poppler and the libraries poppler
// needs): poppler cannot be bounded or stopped from inside a page, so the content search runs it
// in a child process it can limit and kill (pdf_text.h). Encrypted documents that open without a
// password (the usual "owner password only" kind) are decrypted by poppler. Each page's text is
// handed over as soon as it is made, without the form feed poppler ends it with; poppler's own
// diagnostics are silenced.
#pragma once

#include <functional>
#include <string_view>

namespace content {

// Gives the text of each page in turn to `page`, which answers false to stop. False when the
// document cannot be opened (damaged, locked by a password) or `page` stopped; exceptions thrown
// inside poppler (no memory included) pass to the caller.
bool pdf_pages_text(std::string_view bytes, const std::function<bool(std::string_view)>& page);

}  // namespace content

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

// Makes poppler take from the system, now, everything it takes at its first document: its data
// folders, the time zone, the converter of its text to UTF-8. After it, reading a document opens
// no file (of the fonts and maps a document may name, only those loaded here: a process confined
// to its descriptors reads such documents with what it has). False when poppler cannot read a
// document at all.
bool prepare_pdf_reading();

}  // namespace content

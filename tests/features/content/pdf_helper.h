// The PDF text helper as the tests run it: the one the build put beside the program.
#pragma once

#include "features/content/pdf_text.h"

namespace testing_support {

inline content::PdfReader test_pdf_reader(const content::PdfLimits& limits = {}) {
  content::PdfReader reader;
  reader.helper = SEEKWELL_PDF_HELPER;
  reader.limits = limits;
  return reader;
}

}  // namespace testing_support

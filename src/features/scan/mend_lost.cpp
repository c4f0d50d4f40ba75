#include "features/scan/mend_lost.h"

#include <system_error>

#include "base/stderr_log.h"
#include "features/scan/scan_command.h"

namespace scan {

void mend_lost_stream(const state::App& app, const std::string& root, const JournalSource& journal) {
  stderr_log::root_line(root, "reading the location again");
  try {
    journal.launch([app, root, journal] {
      const reply::Answer answer = scan_path(app, root, journal.rewalk, journal, journal.launch);
      stderr_log::root_line(root, answer.ok ? "read again" : "could not be read again: " + answer.text);
    });
  } catch (const std::system_error& e) {
    stderr_log::root_line(root, std::string("could not be read again: ") + e.what());
  }
}

}  // namespace scan

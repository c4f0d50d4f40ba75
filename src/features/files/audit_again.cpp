/*
 * Reads the folder audit's outcome as the AuditFinding the Trash guard checks, and wraps
 * audit_folder_record in an AuditAgain closure. A refusal becomes the finding's error. Otherwise
 * the record's lists decide whether the folder is whole and which copy stands for each file.
 */
#include "features/files/audit_again.h"

#include <utility>

namespace files {

AuditFinding finding_of(audit::AuditOutcome outcome) {
  if (auto* refusal = std::get_if<std::string>(&outcome)) return {std::move(*refusal), false, {}};
  audit::AuditOut& out = std::get<audit::AuditOut>(outcome);
  AuditFinding finding;
  finding.whole = out.unique.empty() && out.mismatched.empty() && out.lost.empty();
  finding.safe.reserve(out.safe_paths.size());
  // Paths and copies pair by index, and a path past the end of safe_copies gets an empty copy,
  // which the guard reads as an empty file. For a repeated path, the later copy wins.
  for (size_t i = 0; i < out.safe_paths.size(); ++i)
    finding.safe.insert_or_assign(std::move(out.safe_paths[i].first),
                                  i < out.safe_copies.size() ? std::move(out.safe_copies[i]) : std::string());
  finding.skipped_dotfiles = out.skipped_dotfiles;
  return finding;
}

AuditAgain audit_again_with(const state::App& app, audit::TaskRunner run_task, audit::AfterReply release) {
  // The closure holds its own copy of `app`, so it can outlive the caller's.
  return [app, run_task = std::move(run_task), release = std::move(release)](
             const std::string& folder, bool ignore_dotfiles, const audit::NotACopy& not_copy) {
    audit::FolderAudit setup{.not_copy = not_copy};
    setup.task.release = release;
    return finding_of(audit::audit_folder_record(app, folder, ignore_dotfiles, run_task, setup));
  };
}

}  // namespace files

#include "features/files/audit_again.h"

#include <cstdint>
#include <nlohmann/json.hpp>

namespace files {

AuditFinding finding_of(const reply::Answer& answer) {
  if (!answer.ok) return {answer.text, false, {}};
  const nlohmann::json reply = nlohmann::json::parse(answer.text, nullptr, false);
  if (!reply.is_object()) return {"the audit's reply could not be read", false, {}};
  AuditFinding finding;
  finding.whole = true;
  for (const char* bad : {"unique", "mismatched", "lost"})
    if (!reply.value(bad, nlohmann::json::array()).empty()) finding.whole = false;
  for (const nlohmann::json& safe : reply.value("safe_paths", nlohmann::json::array()))
    if (safe.is_array() && !safe.empty() && safe[0].is_string()) finding.safe.insert(safe[0].get<std::string>());
  // A reply that does not say how many dot files it left unchecked may have left any number.
  const nlohmann::json skipped = reply.value("skipped_dotfiles", nlohmann::json());
  finding.skipped_dotfiles = skipped.is_number_unsigned() ? skipped.get<uint64_t>() : UINT64_MAX;
  return finding;
}

AuditAgain audit_again_with(const state::App& app, audit::TaskRunner run_task, audit::AfterReply release) {
  return [app, run_task = std::move(run_task), release = std::move(release)](
             const std::string& folder, bool ignore_dotfiles, const audit::TrashFolders& not_copies) {
    audit::FolderAudit setup{.trash = not_copies};
    setup.task.release = release;
    return finding_of(audit::audit_folder(app, folder, ignore_dotfiles, run_task, setup));
  };
}

}  // namespace files

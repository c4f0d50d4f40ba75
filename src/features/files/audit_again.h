// The folder audit as the Trash guard asks it again: through the audit command's own entry point
// (audit_folder.h), with what is on its way out counted as no copy, read from its record.
#pragma once

#include "features/analysis/audit/audit_folder.h"
#include "features/files/batch_guard.h"
#include "app/state/events.h"

namespace files {

// Audits on `run_task`, freeing what an audit gathered with `release`, as the command does.
AuditAgain audit_again_with(const state::App& app, audit::TaskRunner run_task, audit::AfterReply release);

// What the audit's record says: every file covered (no unique, mismatched or lost file), which
// files are safe, each with the copy that stood for it, and how many dot files it left
// unchecked; a failure's message as the error.
AuditFinding finding_of(audit::AuditOutcome outcome);

}  // namespace files

// `audit_folder`: can this folder be deleted without losing anything?
//
// Three stages. Collecting, under the `indexes` lock only: the folder, its files and their
// candidate copies (collect.h), while a thread of its own lists the folder on disk without any
// lock, at the workers' utility priority; the files there that the index does not know count
// as unique (unindexed.h). Then, with no lock held, the audit task (audit_task.h) on the
// runtime's blocking pool: its workers start on the collection's files at once, and the disk's
// unknown files join them once the listing is in. An audit takes at most kMaxFiles files: more in the index, or a disk listing that
// stopped at the limit (more files on disk that the audit would classify), and it refuses with
// the limit's message, so that it never calls safe a folder it did not list whole. The newest
// audit whose workers started owns `audit_token`, so a cancel reaches them from their first
// file; the audit before it is stopped (and answers "cancelled", as it does after audit_cancel)
// once the listing lets the new one go ahead. An audit that fails while collecting, or that the
// listing refuses, leaves a running one alone. A failing task answers "audit failed: {}". What
// the audit gathered is freed after the reply is made, by the task options' `release`.
//
// The folder is found exact-first (collect.h). Where the index holds it only under a spelling
// that differs in case, the audit goes ahead only when the disk says that spelling is the folder
// asked for (the same device and inode, as on a file system that ignores case, or nothing at all
// under the spelling asked); a folder of its own there is not the indexed one, and the audit
// answers that it is not scanned or not in the index. So a case sibling is never audited, nor
// moved to the Trash on its audit, in place of another.
//
// The record (AuditOut) is what the reply writes and what a move to the Trash that audits again
// reads (files/audit_again.h): one typed finding for both, never read back from JSON text.
#pragma once

#include <functional>
#include <string>
#include <variant>

#include "features/analysis/audit/audit_records.h"
#include "features/analysis/audit/audit_task.h"
#include "features/analysis/audit/not_a_copy.h"
#include "app/reply/answer.h"
#include "app/state/events.h"

namespace audit {

// Runs the task's work on the blocking pool and waits for it; tests run it in place.
using TaskRunner = std::function<AuditOut(std::function<AuditOut()>)>;

struct FolderAudit {
  TaskOptions task = {};  // its `release` frees the collection and the lists too
  NotACopy not_copy = {};  // the system's Trash rule, and nothing beside it
  uint64_t max_files = kMaxFiles;  // the most files one audit takes
};

// The audit's record, or the message of why it gave none (a refusal, "cancelled", a failure).
using AuditOutcome = std::variant<AuditOut, std::string>;

AuditOutcome audit_folder_record(const state::App& app, const std::string& path, bool ignore_dotfiles,
                                 const TaskRunner& run_task, const FolderAudit& setup = {});

// The command: the record as its reply, freed by `release` once written.
reply::Answer audit_folder(const state::App& app, const std::string& path, bool ignore_dotfiles,
                           const TaskRunner& run_task, const FolderAudit& setup = {});

}  // namespace audit

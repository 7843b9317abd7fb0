#pragma once

// Builders of the command tree. `build_cli_command` gives the completed root; the family builders
// add one record's arguments or one group's subcommands to a command.

#include <string>

#include "murv-client/src/model/builder.hpp"

namespace murv::client {

// The completed tree rooted at "murv": globals copied down, value names filled.
CommandSpec build_cli_command();

// The version text printed after the program name.
extern const char* const murv_version;

}  // namespace murv::client

namespace murv::client::grammar {

// Shared records: one definition serves the family command and its top-level shortcut.
void add_status_args(Cmd& cmd);
void add_clone_args(Cmd& cmd);
void add_stage_args(Cmd& cmd);
void add_dirty_args(Cmd& cmd);
void add_unstage_args(Cmd& cmd);
void add_reset_args(Cmd& cmd);
void add_diff_args(Cmd& cmd);
void add_history_args(Cmd& cmd);
void add_commit_args(Cmd& cmd);
void add_sync_args(Cmd& cmd);
void add_push_args(Cmd& cmd);
void add_login_args(Cmd& cmd);

// Groups: each adds the subcommands of one top-level group.
void add_repository_commands(Cmd& cmd);
void add_branch_commands(Cmd& cmd);
void add_revision_commands(Cmd& cmd);
void add_file_commands(Cmd& cmd);
void add_auth_commands(Cmd& cmd);
void add_layer_commands(Cmd& cmd);
void add_link_commands(Cmd& cmd);
void add_lock_commands(Cmd& cmd);
void add_service_commands(Cmd& cmd);
void add_notification_commands(Cmd& cmd);
void add_completions_args(Cmd& cmd);
void add_shared_store_commands(Cmd& cmd);
void add_logfile_commands(Cmd& cmd);

// "<head><noun><tail>", the about texts shared by cherry-pick and revert.
std::string fmt_about(const char* head, const char* noun, const std::string& tail);

// The `dependency` node below `file`.
CommandSpec dependency_commands();

}  // namespace murv::client::grammar

#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client {

const char* const murv_version = "0.1.0";

namespace grammar {
namespace {

constexpr const char* long_about_status =
    "Show current repository status.\n\n"
    "Reports the staged revision (if any) plus the files and directories currently marked dirty. By default no "
    "filesystem walk is performed \u2014 only the tracked dirty flags are read, so changes made without prior `murv "
    "dirty` or `--scan` will not appear.\n\n"
    "Pass `--scan` to walk the filesystem under the given paths, reconcile every file against the current revision, "
    "and refresh dirty flags (setting them on detected modifications/adds/deletes and clearing stale ones). The "
    "refreshed flags are persisted so subsequent `murv stage` / `murv status` calls see an accurate picture without "
    "rescanning.";

constexpr const char* long_about_stage =
    "Stage changes for commit.\n\n"
    "Directory path (including `.`): stages only files already marked dirty under that directory. No filesystem walk "
    "is performed; clean or unmarked files are skipped. Mark files first with `murv dirty` (or `murv status --scan` "
    "to reconcile in bulk), or pass `--scan` here to discover and stage in one pass.\n\n"
    "Specific file path: checked against the filesystem and staged if its on-disk content differs from the current "
    "revision, regardless of its dirty flag.\n\n"
    "`--scan`: forces a filesystem walk under the given paths, marks modified, added, and deleted files dirty, and "
    "stages them in one step. Use this when changes were made externally without going through `murv dirty`, or to "
    "recover after losing track of dirty state.";

constexpr const char* about_dirty =
    "Mark files as dirty so they show up in `murv status` and get picked up by `murv stage` (no content is read or "
    "staged)";

constexpr const char* long_about_dirty =
    "Mark files as dirty so they show up in `murv status` and get picked up by `murv stage` (no content is read or "
    "staged).\n\n"
    "Use this when your editor or build tool has modified files and you want to inform Murv of the change without "
    "performing a full `--scan`. For bulk reconciliation across a tree, prefer `murv status --scan` or `murv stage "
    "--scan`.";

template <typename Fill>
CommandSpec group(const char* name, const char* about, Fill fill) {
  Cmd cmd(name);
  fill(cmd);
  cmd.group().about(about).long_about("");
  return cmd.take();
}

void add_top_level_commands(Cmd& root) {
  root.sub(group("repository", "Repository commands", add_repository_commands))
      .sub(group("branch", "Branch commands", add_branch_commands))
      .sub(group("revision", "Revision commands", add_revision_commands))
      .sub(group("file", "File commands", add_file_commands))
      .sub(group("auth", "Authentication commands", add_auth_commands))
      .sub(group("layer", "Layer commands", add_layer_commands))
      .sub(group("logfile", "Logfile commands", add_logfile_commands))
      .sub(record_command("login", "Authenticate the CLI", add_login_args))
      .sub(group("link", "Link commands", add_link_commands))
      .sub(record_command("status", "Show current repository status", add_status_args, long_about_status))
      .sub(record_command("clone", "Clone a remote repository into the given path", add_clone_args))
      .sub(record_command("stage", "Stage changes for commit", add_stage_args, long_about_stage))
      .sub(record_command("dirty", about_dirty, add_dirty_args, long_about_dirty))
      .sub(record_command("unstage", "Unstage changes to a file or directory", add_unstage_args))
      .sub(record_command("reset", "Reset changes to a file or directory", add_reset_args))
      .sub(record_command("diff", "Show differences between two revisions of a file", add_diff_args))
      .sub(record_command("history", "List revisions of a repository", add_history_args))
      .sub(record_command("commit", "Commit the staged revision", add_commit_args));
  CommandSpec sync = record_command("sync", "Synchronize to a repository state", add_sync_args);
  sync.aliases = {"synchronize"};
  root.sub(std::move(sync))
      .sub(record_command("push", "Push commits to remote", add_push_args))
      .sub(group("lock", "Lock file", add_lock_commands))
      .sub(group("service", "Manage the repository in a service process", add_service_commands))
      .sub(group("notification", "Notifications", add_notification_commands))
      .sub(record_command("completions", "Generate terminal autocompletions", add_completions_args))
      .sub(group("shared-store", "Manage the shared store", add_shared_store_commands));
}

void add_global_options(Cmd& root) {
  root.group_of("MurvCli", {"repository", "level", "debug", "silent", "time", "force", "dry_run", "json", "no_pager",
                            "offline", "remote", "local", "identity", "identity_token", "access_token", "nocompress",
                            "max_connections", "file_count_limit", "file_size_limit", "compress_limit", "max_threads",
                            "markdown_help", "search_limit", "search_nearest", "no_gc", "sync_data", "cache",
                            "non_interactive", "stats", "event_interval"});
  add_top_level_commands(root);
  root.args({
      option("repository", "repository", "path", "Use given path as repository path").global(),
      option("level", "log-level", "level", "Set the logging level").global().conflicts({"debug", "silent"}),
      flag("debug", "debug", "Enable debug output").short_name('d').global().conflicts({"level", "silent"}),
      flag("silent", "silent", "Suppress all output").short_name('s').global().hidden().conflicts({"level", "debug"}),
      flag("time", "time", "Time execution of command").short_name('t').global().hidden(),
      flag("force", "force", "Force the operation if possible").short_name('f').global(),
      flag("dry_run", "dry-run",
           "Dry run mode, only report what would have been changed and perform no changes to local file system")
          .global(),
      flag("json", "json", "Enable machine-readable json output").short_name('j').global().hidden(),
      flag("no_pager", "no-pager", "Disable pagination").short_name('P').global(),
      flag("offline", "offline", "Force offline mode").global(),
      flag("remote", "remote", "Use remote data").global().conflicts({"local"}),
      flag("local", "local", "Use local data").global(),
      option("identity", "identity", "", "Use given identity").global().conflicts({"identity_token", "access_token"}),
      option("identity_token", "identity-token", "token",
             "Use given authentication token instead of one from the secure store. Acts as the identity the token "
             "was issued to")
          .global()
          .conflicts({"identity"}),
      option("access_token", "access-token", "token",
             "Use given authorization token instead of exchanging one with the authentication service")
          .global()
          .conflicts({"identity"}),
      flag("nocompress", "nocompress", "Avoid using compression").global().hidden(),
      option("max_connections", "max-connections", "", "Set maximum number of parallel connections").u32().global(),
      option("file_count_limit", "file-count-limit", "count", "Set maximum number of parallel files opened")
          .usize()
          .global(),
      option("file_size_limit", "file-size-limit", "size", "Set maximum total size in bytes of parallel files opened")
          .usize()
          .global(),
      option("compress_limit", "compress-limit", "count", "Set maximum number of parallel compress operations")
          .usize()
          .global(),
      option("max_threads", "max-threads", "count", "Set maximum total number of threads Murv sizes its pools for")
          .usize()
          .global()
          .hidden(),
      flag("markdown_help", "markdown-help", "").hidden(),
      option("search_limit", "search-limit", "",
             "Set maximum number of revisions to search when matching or finding revisions")
          .usize()
          .global(),
      flag("search_nearest", "search-nearest", "Set to search for nearest match when matching revisions").global(),
      flag("no_gc", "no-gc",
           "Prevent automatic incremental garbage collection for this command; it otherwise runs in the background "
           "on writes. `murv repository gc` always runs a full pass regardless")
          .global(),
      flag("sync_data", "sync-data", "Force sync data to storage media during flush").global(),
      flag("cache", "cache", "Cache fragment payloads fetched from remote in the local store").global(),
      flag("non_interactive", "non-interactive", "Disable interactive prompts (e.g., per-link commit messages)")
          .global(),
      option("stats", "stats", "level",
             "Report what the operation cost: `--stats` for totals, `--stats=2` to add per-fragment detail")
          .u32()
          .global()
          .default_value("0")
          .default_missing("1")
          .equals_only(),
      option("event_interval", "event-interval", "milliseconds", "How often to emit progress events, in milliseconds")
          .u64()
          .global(),
  });
}

}  // namespace
}  // namespace grammar

CommandSpec build_cli_command() {
  grammar::Cmd root("murv");
  grammar::add_global_options(root);
  CommandSpec spec = root.take();
  spec.version = murv_version;
  complete_tree(spec);
  return spec;
}

}  // namespace murv::client

#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/grammar/paths_targets.hpp"

namespace murv::client::grammar {

namespace {

constexpr const char* sync_revision_help =
    "Revision to synchronize to: a whole hash signature, `[branch]@<number>`, `[branch]@LATEST`, or "
    "`<branch>@<hash>`. The `@` is optional, a target given without it applying to the branch you are on. A revision "
    "identifies the branch it was created on, and syncing moves onto that branch. A branch point can also identify "
    "the child branch by naming that child branch";

// `paths` or `--targets`, exactly one, under the cherry-pick and revert follow-ups.
void add_target_args(Cmd& cmd, const char* group) {
  add_paths_targets(cmd, group, "Any number of paths or files to target", short_targets_help, true);
}

CommandSpec target_command(const char* name, const char* about, const char* group) {
  Cmd cmd(name, about);
  add_target_args(cmd, group);
  return cmd.take();
}

// The follow-ups of cherry-pick and revert, which differ only in their names and texts.
void add_follow_ups(Cmd& cmd, const char* target_group, const char* noun, const char* restart_group,
                    const char* resolve_group) {
  cmd.sub(target_command("unresolve", fmt_about("Marks the ", noun, " unresolved").c_str(), target_group));
  Cmd restart("restart", fmt_about("Restart the ", noun, std::string(", resetting the current ") + noun + " state"));
  restart.group_of(restart_group, {});
  add_target_args(restart, target_group);
  cmd.sub(restart.take());
  Cmd resolve("resolve", "Resolve conflicts");
  resolve.group_of(resolve_group, {});
  resolve.sub(target_command("mine", "Resolve using my changes", target_group));
  resolve.sub(target_command("theirs", "Resolve using the incoming changes", target_group));
  add_target_args(resolve, target_group);
  resolve.args_exclude_subcommands().subcommand_lifts_requirements();
  cmd.sub(resolve.take());
  cmd.sub(Cmd("abort", fmt_about("Abort a ", noun, "")).take());
}

}  // namespace

std::string fmt_about(const char* head, const char* noun, const std::string& tail) {
  return std::string(head) + noun + tail;
}

void add_history_args(Cmd& cmd) {
  cmd.group_of("RevisionHistoryArgs", {"revision", "branch", "date", "length", "only_branch", "oneline"})
      .arg(positional("revision", "revision",
                      "Start listing from the specified revision. If not specified, start listing from the current "
                      "branch latest revision")
               .conflicts({"branch"}))
      .arg(option("branch", "branch", "branch", "Show branch revisions"))
      .arg(option("date", "date", "date",
                  "Stop when reaching a revision created before this date (milliseconds since the Unix epoch)")
               .u64()
               .hidden())
      .arg(positional("length", "LENGTH", "Number of revisions to show").u32())
      .arg(flag("only_branch", "only-branch",
                "Stop when reaching a revision on a different branch (includes the branch point revision)"))
      .arg(flag("oneline", "oneline", "Output each revision on one line only"));
}

void add_commit_args(Cmd& cmd) {
  cmd.group_of("RevisionCommitArgs", {"message", "link", "link_messages", "layer", "layer_messages"})
      .arg(positional("message", "MESSAGE", "Commit message").required())
      .arg(option("link", "link", "LINK", "Commit only changes in this linked repository (mount path relative to repo root)")
               .conflicts({"layer"}))
      .arg(list("link_messages", "link-message", "PATH MESSAGE",
                "Per-link commit message. Takes two values: <path> <message>. Can be specified multiple times")
               .values(2, 2))
      .arg(option("layer", "layer", "LAYER", "Commit only changes in this layer (mount path relative to repo root)"))
      .arg(list("layer_messages", "layer-message", "PATH MESSAGE",
                "Per-layer commit message. Takes two values: <path> <message>. Can be specified multiple times")
               .values(2, 2));
}

void add_sync_args(Cmd& cmd) {
  cmd.group_of("RevisionSyncArgs", {"revision", "forward_changes", "reset", "root_files", "dependency_tags",
                                    "dependency_recursive", "dependency_depth_limit", "view"})
      .arg(positional("revision", "revision", sync_revision_help))
      .arg(flag("forward_changes", "forward-changes", "Fast forward any local changes if syncing to a local revision"))
      .arg(flag("reset", "reset", "Reset any local modified files to match the incoming revision")
               .conflicts({"forward_changes"}))
      .arg(list("root_files", "root-file", "path",
                "Root files for dependency-based selective sync (only sync changes for these files and their "
                "dependencies)"))
      .arg(list("dependency_tags", "dependency-tag", "tag", "Tags to filter dependencies by during dependency-based sync"))
      .arg(flag("dependency_recursive", "dependency-recursive",
                "Follow transitive dependencies recursively during dependency-based sync"))
      .arg(option("dependency_depth_limit", "dependency-depth-limit", "depth",
                  "Maximum dependency traversal depth (0 means unlimited)")
               .u32()
               .default_value("0"))
      .arg(option("view", "view", "file",
                  "View filter file to leave the working files materialized under, changing which subset of the "
                  "repository is on disk. Without it the instance keeps the view it holds"));
}

void add_revision_commands(Cmd& cmd) {
  cmd.group_of("RevisionArgs", {});
  CommandSpec sync = record_command("sync", "Synchronize to a given state of a repository", add_sync_args);
  sync.aliases = {"synchronize"};

  Cmd cherry_pick("cherry-pick", "Cherry-pick a revision onto the currently synced revision");
  cherry_pick.group_of("RevisionCherryPickArgs", {"revision", "message", "no_commit", "inherit_metadata"});
  add_follow_ups(cherry_pick, "RevisionCherryPickTargetArgs", "cherry-pick", "RevisionCherryPickRestartArgs",
                 "RevisionCherryPickResolveArgs");
  cherry_pick.arg(positional("revision", "revision", "Target revision to cherry-pick").required())
      .arg(option("message", "message", "MESSAGE",
                  "Change the message for committing when no conflicts arise from the cherry-pick"))
      .arg(flag("no_commit", "no-commit", "Disable auto commits even if no conflicts arise from the cherry-pick"))
      .arg(list("inherit_metadata", "inherit-metadata", "KEY",
                "Carry this metadata key from the picked revision onto the revision this creates. Repeatable. Pass "
                "`*` to carry every key that is not reserved to the cherry-pick itself. Carries nothing when not "
                "given"))
      .subcommand_lifts_requirements();

  Cmd revert("revert", "Revert a revision from the currently synced revision");
  revert.group_of("RevisionRevertArgs", {"revision", "message", "no_commit"});
  add_follow_ups(revert, "RevisionRevertTargetArgs", "revert", "RevisionRevertRestartArgs", "RevisionRevertResolveArgs");
  revert.arg(positional("revision", "revision", "Target revision to revert").required())
      .arg(option("message", "message", "MESSAGE", "Change the message for committing when no conflicts arise from the revert"))
      .arg(flag("no_commit", "no-commit", "Disable auto commits even if no conflicts arise from the revert"))
      .subcommand_lifts_requirements();

  cmd.sub(record_command("history", "List revisions of a repository", add_history_args))
      .sub(Cmd("info", "Get info about a revision")
               .group_of("RevisionInfoArgs", {"revision", "delta", "metadata"})
               .arg(positional("revision", "revision", "Revision to get info for"))
               .arg(flag("delta", "delta", "Show delta information"))
               .arg(flag("metadata", "metadata", "Show file metadata information"))
               .take())
      .sub(record_command("commit", "Commit the staged state", add_commit_args))
      .sub(Cmd("amend", "Amend the latest commit's message")
               .group_of("RevisionAmendArgs", {"message"})
               .arg(positional("message", "MESSAGE", "Commit message").required())
               .take())
      .sub(std::move(sync))
      .sub(Cmd("bisect", "Binary search for a change introduced between start (exclusive) and end (inclusive.)")
               .group_of("RevisionBisectArgs", {"start", "end"})
               .arg(option("start", "start", "start_revision", "The latest revision known to not have the change").required())
               .arg(option("end", "end", "end_revision", "The earliest revision known to have the change").required())
               .take())
      .sub(Cmd("diff", "Diff two revisions")
               .group_of("RevisionDiffArgs", {"source", "target", "path", "targets"})
               .arg(positional("source", "revision_source", "Source revision to compare").required())
               .arg(option("target", "target", "revision_target", "Target revision to compare, by default the current revision"))
               .arg(list("path", "path", "PATH", "Optional path in repository"))
               .arg(option("targets", "targets", "file", "Path to a targets file"))
               .take())
      .sub(Cmd("find", "Find revision")
               .group_of("RevisionFindArgs", {})
               .sub(Cmd("metadata", "Find revision by metadata")
                        .group_of("RevisionFindMetadataArgs", {"key", "value"})
                        .arg(positional("key", "key", "Metadata key to search for").required())
                        .arg(positional("value", "value", "Metadata value to match with"))
                        .take())
               .sub(Cmd("number", "Find revision by number")
                        .group_of("RevisionFindNumberArgs", {"number"})
                        .arg(positional("number", "NUMBER", "Revision number to search for").u64().required())
                        .take())
               .group()
               .take())
      .sub(Cmd("restore", "Restore current revision as latest revision")
               .group_of("RevisionRestoreArgs", {"message"})
               .arg(positional("message", "MESSAGE", "Commit message"))
               .take())
      .sub(cherry_pick.take())
      .sub(revert.take())
      .sub(Cmd("metadata", "Manage metadata of a given revision")
               .group_of("RevisionMetadataArgs", {})
               .sub(Cmd("clear", "Clear metadata for a staged revision").group_of("RevisionMetadataClearArgs", {}).take())
               .sub(Cmd("get", "Get metadata from a revision")
                        .group_of("RevisionMetadataGetArgs", {"key", "revision"})
                        .arg(positional("key", "key", "Attribute to get metadata for"))
                        .arg(option("revision", "revision", "revision", "Revision to get metadata for"))
                        .take())
               .sub(Cmd("set", "Set metadata on for a staged revision")
                        .group_of("RevisionMetadataSetArgs", {"pairs", "binary"})
                        .arg(positional_list("pairs", "pairs", "Metadata key/value pairs"))
                        .arg(flag("binary", "binary", "Indicator that values are paths to files"))
                        .take())
               .group()
               .take());
}

}  // namespace murv::client::grammar

#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/grammar/paths_targets.hpp"

namespace murv::client::grammar {

namespace {

constexpr const char* branch_diff_about =
    "Diff two branches using the common ancestor base revision Will calculate the set of changes between source "
    "branch latest revision and the base revision that is not in the set of changes between the target branch latest "
    "revision and the base revision";

constexpr const char* inherit_from_source_help =
    "Carry this metadata key from the source revision onto the merge revision. Repeatable. Pass `*` to carry every "
    "key that is not reserved to the merge itself. Carries nothing when not given";

constexpr const char* branch_name_help = "Branch name (uses current branch if not specified)";

Arg inherit_metadata(const char* help) { return list("inherit_metadata", "inherit-metadata", "KEY", help); }

Arg link_option(const char* help) { return option("link", "link", "LINK", help).conflicts({"ignore_links"}); }

void add_source_arguments(Cmd& cmd) {
  cmd.group_of("BranchSourceSpecifier", {"name", "id"}, true, false)
      .arg(positional("name", "branch", "Name of the source branch to merge into the current branch"))
      .arg(option("id", "id", "branch-id", "ID of the source branch to merge into the current branch")
               .type(ValueType::hex_id)
               .conflicts({"name"}));
}

CommandSpec paths_targets_command(const char* name, const char* about, const char* group, const char* paths_help,
                                  bool exactly_one) {
  Cmd cmd(name, about);
  add_paths_targets(cmd, group, paths_help, short_targets_help, exactly_one);
  return cmd.take();
}

CommandSpec into_command() {
  Cmd cmd("into", "Merge into branch");
  cmd.group_of("BranchMergeIntoArgs", {});
  // Either the target's name or its identifier; with --id the one positional word is the message.
  cmd.group_of("BranchTargetSpecifier", {"name", "id"}, true, false)
      .arg(positional("name", "branch", "Name of the target branch to merge the current branch into"))
      .arg(option("id", "id", "branch-id", "ID of the target branch to merge the current branch into")
               .type(ValueType::hex_id)
               .conflicts({"name"}))
      .arg(positional("message", "MESSAGE", "Commit message").required())
      .arg(link_option("Merge only a specific linked repository at the given mount path"))
      .arg(flag("ignore_links", "ignore-links", "Merge only the main repository, skipping all linked repositories"))
      .arg(inherit_metadata(
          "Carry this metadata key from the current branch onto the revision created on the target branch. "
          "Repeatable. Pass `*` to carry every key that is not reserved to the merge itself. Carries nothing when not "
          "given"));
  return cmd.take();
}

CommandSpec start_command() {
  Cmd cmd("start", "Start a merge process");
  cmd.group_of("BranchMergeStartArgs", {});
  add_source_arguments(cmd);
  cmd.arg(option("message", "message", "MESSAGE",
                 "Change the message for committing when no conflicts arise from the merge"))
      .arg(flag("no_commit", "no-commit", "Disable auto commits even if no conflicts arise from the merge"))
      .arg(flag("dry_run", "dry-run",
                "Do a dry run merge start and only report what changes would be done, do not change anything in the "
                "file system"))
      .arg(link_option("Merge only a specific linked repository at the given mount path"))
      .arg(flag("ignore_links", "ignore-links", "Merge only the main repository, skipping all linked repositories"))
      .arg(inherit_metadata(inherit_from_source_help));
  return cmd.take();
}

CommandSpec resolve_command() {
  Cmd cmd("resolve", "Resolves the merge");
  cmd.group_of("BranchMergeResolveArgs", {"paths", "targets"});
  cmd.sub(paths_targets_command("mine", "Resolve using my changes", "BranchMergeResolveSubcommandArgs",
                                "Any number of paths or files to stage", true));
  cmd.sub(paths_targets_command("theirs", "Resolve using their changes", "BranchMergeResolveSubcommandArgs",
                                "Any number of paths or files to stage", true));
  cmd.arg(positional_list("paths", "paths", "Any number of paths or files to reset"));
  cmd.arg(option("targets", "targets", "file", short_targets_help));
  cmd.args_exclude_subcommands();
  return cmd.take();
}

CommandSpec merge_command() {
  Cmd cmd("merge", "Merge two branches");
  cmd.group_of("BranchMergeArgs", {});
  cmd.sub(paths_targets_command("unresolve", "Marks the merge unresolved", "BranchMergeUnresolveArgs",
                                "Any number of paths or files to unresolve", true))
      .sub(into_command())
      .sub(start_command())
      .sub(paths_targets_command("restart", "Restart the merge, resetting the current merge state",
                                 "BranchMergeRestartArgs", "Any number of paths or files to restart", true))
      .sub(resolve_command())
      .sub(Cmd("abort", "Abort a merge process")
               .group_of("BranchMergeAbortArgs", {"link", "ignore_links"})
               .arg(link_option("Abort only a specific linked repository merge at the given mount path"))
               .arg(flag("ignore_links", "ignore-links", "Abort only the main repository merge, keeping link pin updates"))
               .take());
  add_source_arguments(cmd);
  cmd.arg(option("message", "message", "MESSAGE",
                 "Change the message for committing when no conflicts arise from the merge"))
      .arg(inherit_metadata(inherit_from_source_help))
      .subcommand_lifts_requirements();
  return cmd.take();
}

CommandSpec metadata_command() {
  return Cmd("metadata", "Branch metadata operations")
      .group_of("BranchMetadataArgs", {})
      .sub(Cmd("get", "Get metadata from the branch (omit key to list all)")
               .group_of("BranchMetadataGetArgs", {"key", "branch"})
               .arg(positional("key", "key", "Attribute to get (omit to list all)"))
               .arg(option("branch", "branch", "branch", branch_name_help))
               .take())
      .sub(Cmd("set", "Set metadata on the branch")
               .group_of("BranchMetadataSetArgs", {"pairs", "binary", "numeric", "branch"})
               .arg(positional_list("pairs", "pairs", "Metadata key/value pairs"))
               .arg(flag("binary", "binary", "Indicator that values are paths to binary files"))
               .arg(flag("numeric", "numeric", "Indicator that values are numeric (u64)").conflicts({"binary"}))
               .arg(option("branch", "branch", "branch", branch_name_help))
               .take())
      .sub(Cmd("clear", "Clear metadata from the branch")
               .group_of("BranchMetadataClearArgs", {"keys", "branch"})
               .arg(positional_list("keys", "keys", "Keys to clear (omit to clear all user-defined keys)"))
               .arg(option("branch", "branch", "branch", branch_name_help))
               .take())
      .group()
      .take();
}

CommandSpec branch_positional_command(const char* name, const char* about, const char* group, const char* help) {
  return Cmd(name, about).group_of(group, {"branch"}).arg(positional("branch", "branch", help).required()).take();
}

}  // namespace

void add_push_args(Cmd& cmd) {
  cmd.group_of("BranchPushArgs", {"name", "fast_forward_merge"})
      .arg(positional("name", "branch", "Optional name or identifier of the branch, push current branch if not specified"))
      .arg(flag("fast_forward_merge", "fast-forward-merge",
                "Allow the server to fast-forward merge if the target branch head has moved"));
}

void add_branch_commands(Cmd& cmd) {
  cmd.group_of("BranchArgs", {});
  cmd.sub(Cmd("list", "List available branches")
              .group_of("BranchListArgs", {"archived"})
              .arg(flag("archived", "archived", "Include archived local branches"))
              .take())
      .sub(Cmd("info", "Get info about the given branch")
               .group_of("BranchInfoArgs", {"name"})
               .arg(positional("name", "branch", "Name of the branch"))
               .take())
      .sub(Cmd("create", "Create a new branch")
               .group_of("BranchCreateArgs", {"name", "id"})
               .arg(positional("name", "branch", "Name of the branch").required())
               .arg(option("id", "id", "id", "Optional explicit branch ID (hex-encoded 16-byte identifier)"))
               .take())
      .sub(Cmd("switch", "Switch to a different branch")
               .group_of("BranchSwitchArgs", {"name", "revision", "dry_run", "local", "reset", "bare"})
               .arg(positional("name", "branch", "Name of the branch").required())
               .arg(positional("revision", "revision", "Revision to switch to"))
               .arg(flag("dry_run", "dry-run",
                         "Do a dry run sync and only report what changes would be done, do not change anything in "
                         "the file system"))
               .arg(flag("local", "local",
                         "Keep last local latest revision, do not sync latest revision from remote (implied by "
                         "offline mode)"))
               .arg(flag("reset", "reset", "Reset any local modified files to match the incoming revision"))
               .arg(flag("bare", "bare",
                         "Only update anchor tracking without modifying or verifying files, useful for bare "
                         "repositories"))
               .take())
      .sub(record_command("push", "Push commits to remote", add_push_args))
      .sub(merge_command())
      .sub(Cmd("diff", branch_diff_about)
               .group_of("BranchDiffArgs", {"source", "target", "auto_resolve"})
               .arg(option("source", "source", "source", "Name of the source branch"))
               .arg(positional("target", "target", "Name of the target branch").required())
               .arg(flag("auto_resolve", "auto-resolve", "Attempt to auto resolve conflicts if true"))
               .take())
      .sub(Cmd("archive", "Archive an existing branch")
               .group_of("BranchArchiveArgs", {"branch", "include_layers", "layer", "include_links", "link"})
               .arg(positional("branch", "branch", "Name of the branch to archive").required())
               .arg(flag("include_layers", "include-layers", "Also archive the branch in every configured layer")
                        .conflicts({"layer"}))
               .arg(option("layer", "layer", "path", "Also archive the branch in the layer at the given mount path")
                        .conflicts({"include_layers"}))
               .arg(flag("include_links", "include-links", "Also archive the branch in every configured link")
                        .conflicts({"link"}))
               .arg(option("link", "link", "path", "Also archive the branch in the link at the given mount path")
                        .conflicts({"include_links"}))
               .take())
      .sub(Cmd("reset", "Reset local latest pointer for a branch")
               .group_of("BranchResetArgs", {"revision", "branch"})
               .arg(positional("revision", "revision", "Revision to reset the local latest pointer to").required())
               .arg(option("branch", "branch", "branch", "Branch to reset, or the current branch if not set"))
               .take())
      .sub(branch_positional_command("protect", "Protect a branch from direct pushes", "BranchProtectArgs",
                                     "Name of the branch to protect"))
      .sub(branch_positional_command("unprotect", "Remove push protection from a branch", "BranchUnprotectArgs",
                                     "Name of the branch to unprotect"))
      .sub(Cmd("latest", "Branch latest related commands")
               .group_of("BranchLatestArgs", {})
               .sub(Cmd("list", "List previous latest pointers of a branch")
                        .group_of("BranchLatestListArgs", {"branch", "limit"})
                        .arg(option("branch", "branch", "branch", "Branch to query"))
                        .arg(positional("limit", "LIMIT", "Max number of history entries to show").u32())
                        .take())
               .group()
               .take())
      .sub(metadata_command());
}

}  // namespace murv::client::grammar

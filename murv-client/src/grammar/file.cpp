#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/grammar/paths_targets.hpp"

namespace murv::client::grammar {

namespace {

constexpr const char* stage_scan_long_help =
    "Walk the filesystem under the given paths to detect modified, added, and deleted files.\n\n"
    "Detected changes are marked dirty and staged in a single pass. Use this when changes were made externally "
    "(without going through `murv dirty`), or to recover after losing track of dirty state. Equivalent in effect to "
    "running `murv status --scan` followed by `murv stage`, but performed in one traversal.\n\n"
    "Without `--scan`, directory staging stages only files already marked dirty under that directory \u2014 mark "
    "them first with `murv dirty <paths>`, or run `murv status --scan` to reconcile dirty flags across a tree. "
    "Single-file stage paths are always checked against the filesystem regardless of this flag.";

constexpr const char* status_scan_long_help =
    "Walk the filesystem under the given paths and reconcile every file against the current revision.\n\n"
    "Detected modifications, adds, and deletes are marked dirty; stale dirty flags are cleared. The refreshed flags "
    "are persisted in the staged state so subsequent `murv stage` and `murv status` calls see an accurate picture "
    "without rescanning.\n\n"
    "Without `--scan`, status reports only what is currently tracked: the staged revision (if any) plus files "
    "already marked dirty. Mark files individually with `murv dirty` for targeted updates, or pass `--scan` here "
    "for bulk reconciliation.";

constexpr const char* check_dirty_long_help =
    "Verify already-dirty files against the filesystem without a full scan.\n\n"
    "Each file currently marked dirty is re-checked: one whose on-disk content still matches the tracked revision "
    "(same size, and same content when the modification time differs) has its dirty flag cleared and is dropped "
    "from the report, unless it is also staged. Adds, moves, copies, and deletes are always reported. The refreshed "
    "flags are persisted, so this requires write access.";

constexpr const char* file_stage_long_about =
    "Stage changes for commit.\n\n"
    "Directory paths (including `.`) stage only files already marked dirty under that directory; clean or unmarked "
    "files are skipped. Mark files first with `murv file dirty` (or `murv status --scan` to reconcile dirty flags in "
    "bulk), or pass `--scan` here to walk the filesystem and stage in one pass.\n\n"
    "Specific file paths are checked against the filesystem and staged if content differs from the current "
    "revision, regardless of their dirty flag.\n\n"
    "`--scan` walks the filesystem under the given paths, marks every detected modification/add/delete dirty, and "
    "stages them in one step.";

constexpr const char* file_dirty_about =
    "Mark files as dirty so they show up in `murv status` and get picked up by directory-scoped `murv stage` (no "
    "content is read or staged)";

constexpr const char* file_dirty_long_about =
    "Mark files as dirty so they show up in `murv status` and get picked up by directory-scoped `murv stage` (no "
    "content is read or staged).\n\n"
    "Use when files were changed externally and you want to notify Murv of specific paths without performing a full "
    "filesystem walk. For bulk reconciliation across a tree, prefer `murv status --scan` or `murv stage --scan`.";

CommandSpec from_to(const char* name, const char* about, const char* group, const char* from_help,
                    const char* to_help) {
  return Cmd(name, about)
      .group_of(group, {"from", "to"})
      .arg(positional("from", "from", from_help).required())
      .arg(positional("to", "to", to_help).required())
      .take();
}

void add_address_or_path(Cmd& cmd, const char* group) {
  cmd.group_of(group, {"address", "path"}, true, false)
      .arg(option("address", "address", "ADDRESS", "Address of a blob"))
      .arg(option("path", "path", "PATH", "Path to a file"));
}

CommandSpec metadata_commands() {
  return Cmd("metadata", "Manage metadata of a given file or directory")
      .group()
      .group_of("FileMetadataArgs", {})
      .sub(Cmd("clear", "Clear metadata for a staged file")
               .group_of("FileMetadataClearArgs", {"path"})
               .arg(positional("path", "PATH", "File path to clear metadata for").required())
               .take())
      .sub(Cmd("get", "Get metadata from a file")
               .group_of("FileMetadataGetArgs", {"path", "key", "revision"})
               .arg(positional("path", "PATH", "File to get metadata for").required())
               .arg(positional("key", "key", "Attribute to get metadata for"))
               .arg(option("revision", "revision", "revision", "Revision to get metadata for"))
               .take())
      .sub(Cmd("set", "Set metadata on for a staged file")
               .group_of("FileMetadataSetArgs", {"path", "pairs", "binary"})
               .arg(positional("path", "PATH", "File path to set metadata on").required())
               .arg(positional_list("pairs", "pairs", "Metadata key/value pairs"))
               .arg(flag("binary", "binary", "Indicator that values are paths to files"))
               .take())
      .take();
}

CommandSpec info_command() {
  Cmd cmd("info", "Get info about the given file or directory");
  cmd.group_of("FileInfoArgs", {});
  add_paths_targets(cmd, "FilePathsTargetsArgs", any_paths_help, targets_file_help, true);
  cmd.arg(option("revision", "revision", "revision", "Revision to get info from"))
      .arg(flag("local", "local",
                "If given, calculate the local file system size and hash based on the current local filter"))
      .arg(flag("filtered", "filtered", "If given, calculate the repository size based on the current local filter"));
  return cmd.take();
}

CommandSpec hash_command() {
  Cmd cmd("hash", "Hash a local file");
  add_paths_targets(cmd, "FileHashArgs", "Any number of local files to hash", short_targets_help, false);
  return cmd.take();
}

CommandSpec history_command() {
  return Cmd("history", "List revisions of a file")
      .group_of("FileHistoryArgs", {"path", "revision", "branch", "length", "depth", "oneline"})
      .arg(positional("path", "PATH", "File path to get revisions for").required())
      .arg(option("revision", "revision", "revision", "Revision to start from").conflicts({"branch"}))
      .arg(option("branch", "branch", "branch", "Show branch revisions"))
      .arg(positional("length", "LENGTH", "Number of revisions to show").u32())
      .arg(option("depth", "depth", "depth", "Number of revisions to search initially").u32())
      .arg(flag("oneline", "oneline", "Output each revision on one line only"))
      .take();
}

CommandSpec write_command() {
  return Cmd("write", "Write data to a specific location")
      .group_of("FileWriteArgs", {"address", "path", "revision", "output"})
      .arg(option("address", "address", "ADDRESS", "Address of a blob"))
      .arg(option("path", "path", "PATH", "Path to a file"))
      .arg(option("revision", "revision", "REVISION", "Revision specifier").requires_ids({"path"}))
      .arg(option("output", "output", "OUTPUT", "Path to a destination").required())
      .take();
}

}  // namespace

void add_status_args(Cmd& cmd) {
  cmd.group_of("RepositoryStatusArgs",
               {"scan", "unstaged", "check_dirty", "reset", "revision_only", "count", "path", "targets"})
      .arg(flag("scan", "scan",
                "Walk the filesystem under the given paths and reconcile every file against the current revision")
               .long_help(status_scan_long_help))
      .arg(flag("unstaged", "unstaged", "Alias for --scan (backward compatibility)").hidden())
      .arg(flag("check_dirty", "check-dirty", "Verify already-dirty files against the filesystem without a full scan")
               .long_help(check_dirty_long_help))
      .arg(flag("reset", "reset",
                "Drop the existing staged anchor before computing status. Combine with --scan to scan from a clean "
                "slate"))
      .arg(flag("revision_only", "revision-only", "Only show revision info, skip all diffs"))
      .arg(flag("count", "count",
                "Count directories and files (staged state if present, else current revision; view-filtered)"))
      .arg(positional_list("path", "PATH", "Optional paths in repository"))
      .arg(option("targets", "targets", "file", "Path to a targets file"));
}

void add_stage_args(Cmd& cmd) {
  cmd.group_of("FileStageArgs", {});
  cmd.arg(option("case", "case", "case", "Case change handling")
              .choices({{"error", "Generate error on case mismatch"},
                        {"keep", "Keep current case in repository (update file system)"},
                        {"rename", "Rename case in repository (keep file system)"}}));
  cmd.arg(flag("scan", "scan",
               "Walk the filesystem under the given paths to detect modified, added, and deleted files")
              .long_help(stage_scan_long_help));
  add_paths_targets(cmd, "FilePathsTargetsArgs", any_paths_help, targets_file_help, true);
  cmd.group_of("FileStageCommandArgs", {});
  cmd.sub(from_to("move", "Move or rename a file or directory", "FileStageMoveArgs", "Original path of file",
                  "New path of file"));
  Cmd merge("merge", "Stage as a merge");
  merge.group_of("FileStageMergeArgs", {});
  add_paths_targets(merge, "FilePathsTargetsArgs", any_paths_help, targets_file_help, true);
  cmd.sub(merge.take());
  cmd.subcommand_lifts_requirements();
}

void add_dirty_args(Cmd& cmd) {
  cmd.group_of("FileDirtyArgs", {});
  add_paths_targets(cmd, "FileDirtyPathsArgs", any_paths_help, targets_file_help, false);
  cmd.group_of("FileDirtyCommandArgs", {});
  cmd.sub(from_to("move", "Mark a file as moved (dirty)", "FileDirtyMoveArgs", "Original path of file",
                  "New path of file"));
  cmd.sub(from_to("copy", "Mark a file as copied (dirty)", "FileDirtyCopyArgs", "Source path of file",
                  "Destination path of copy"));
}

void add_unstage_args(Cmd& cmd) {
  add_paths_targets(cmd, "FileUnstageArgs", "Any number of paths or files to unstage", short_targets_help, true);
}

void add_reset_args(Cmd& cmd) {
  cmd.group_of("FileResetArgs", {});
  cmd.arg(flag("purge", "purge", "Delete untracked files"));
  add_paths_targets(cmd, "FilePathsTargetsArgs", any_paths_help, targets_file_help, true);
  cmd.arg(option("revision", "revision", "revision", "Revision to reset files to"))
      .arg(option("last_merged_from", "last-merged-from", "branch",
                  "If given, the files will be reset to the last point of merge from this branch, or the branch "
                  "point from this branch if no merge has been performed"))
      .arg(flag("mine", "mine",
                "Reset to the version this branch held going into that merge rather than the version the conflict "
                "was resolved with")
               .conflicts({"theirs"})
               .requires_ids({"last_merged_from"}))
      .arg(flag("theirs", "theirs",
                "Reset to the version the merged branch brought in rather than the version the conflict was "
                "resolved with")
               .requires_ids({"last_merged_from"}));
}

void add_diff_args(Cmd& cmd) {
  cmd.group_of("FileDiffArgs", {})
      .arg(option("source", "source", "revision_source",
                  "Optional signature of the source revision to diff from, by default the current revision"))
      .arg(option("target", "target", "revision_target",
                  "Optional signature of the target revision to diff to, by default the current file system state"))
      .arg(flag("diff3", "diff3",
                "If given, produce three-way merge output with conflict markers instead of a two-way unified diff"))
      .arg(option("context", "context", "n", "Number of unchanged context lines to show around each hunk")
               .short_name('U')
               .type(ValueType::context_lines)
               .default_value("3"))
      .arg(flag("ignore_space_at_eol", "ignore-space-at-eol",
                "Treat lines that differ only in trailing whitespace as unchanged"))
      .arg(flag("ignore_space_change", "ignore-space-change",
                "Collapse runs of internal whitespace to a single space before comparing"));
  add_paths_targets(cmd, "FileOptionalPathsTargetsArgs", any_paths_help, targets_file_help, false);
  // Paths and a targets file exclude each other here although neither is required.
  cmd.spec().groups.back().multiple = false;
}

void add_file_commands(Cmd& cmd) {
  cmd.group_of("FileArgs", {});
  cmd.sub(info_command())
      .sub(metadata_commands())
      .sub(dependency_commands())
      .sub(record_command("stage", "Stage changes for commit", add_stage_args, file_stage_long_about))
      .sub(record_command("dirty", file_dirty_about, add_dirty_args, file_dirty_long_about))
      .sub(record_command("unstage", "Unstage changes to a file or directory", add_unstage_args))
      .sub(record_command("reset", "Reset changes to a path or file to the current revision, discarding your local changes",
                    add_reset_args));
  Cmd obliterate("obliterate", "Obliterate a file or fragment");
  add_address_or_path(obliterate, "FileObliterateArgs");
  Cmd dump("dump", "Dump file information from store");
  add_address_or_path(dump, "FileDumpArgs");
  dump.hidden();
  cmd.sub(obliterate.take())
      .sub(dump.take())
      .sub(history_command())
      .sub(record_command("diff", "Show differences between two revisions of a file", add_diff_args))
      .sub(write_command())
      .sub(hash_command());
}

}  // namespace murv::client::grammar

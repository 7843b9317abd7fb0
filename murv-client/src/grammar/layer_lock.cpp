#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client::grammar {

void add_layer_commands(Cmd& cmd) {
  cmd.group_of("LayerArgs", {});
  cmd.sub(Cmd("add", "Add a repository layer")
              .group_of("LayerAddArgs", {"target_path", "source_repository", "source_path", "metadata"})
              .arg(positional("target_path", "path", "Path in the current repository where the layer should be placed")
                       .required())
              .arg(positional("source_repository", "repository", "Repository to add as a layer, either an ID or a name")
                       .required())
              .arg(positional("source_path", "path", "Path in the layer repository where the layer should start")
                       .required())
              .arg(option("metadata", "metadata", "metadata", "Metadata key to use for matching revisions"))
              .take())
      .sub(Cmd("remove", "Remove a repository layer")
               .group_of("LayerRemoveArgs", {"target_path", "source_repository", "purge"})
               .arg(positional("target_path", "path", "Path in the current repository where the layer is placed")
                        .required())
               .arg(positional("source_repository", "repository",
                               "Repository placed as a layer. Optional when the target path matches a single "
                               "configured layer; required to disambiguate when multiple layers share the same "
                               "target path"))
               .arg(flag("purge", "purge", "Also delete untracked files and all directories inside the layer mount"))
               .take())
      .sub(Cmd("list", "List repository layers").take());
}

void add_lock_commands(Cmd& cmd) {
  cmd.group_of("LockFileArgs", {});
  cmd.sub(Cmd("acquire", "Acquire lock on file(s)")
              .group_of("FileLockAcquireArgs", {"paths", "branch"}, true)
              .arg(positional_list("paths", "paths", "Any number of file paths to lock"))
              .arg(option("branch", "branch", "branch", "Branch where lock is to be acquired"))
              .take())
      .sub(Cmd("status", "Get lock status on file(s)")
               .group_of("FileLockStatusArgs", {"paths", "branch"})
               .arg(positional_list("paths", "paths", "Any number of file paths to get the lock status"))
               .arg(option("branch", "branch", "branch", "Branch where lock was acquired"))
               .take())
      .sub(Cmd("query", "Query the lock status given a branch, owner or path")
               .group_of("FileLockQueryArgs", {"branch", "owner", "path"})
               .arg(option("branch", "branch", "branch-name", "Branch to query locks on"))
               .arg(option("owner", "owner", "owner-id", "Owner to query locks belonging to them"))
               .arg(option("path", "path", "path", "Path to query lock information on"))
               .take())
      .sub(Cmd("release", "Release lock on file(s)")
               .group_of("FileLockReleaseArgs", {"paths", "branch", "owner"})
               .arg(positional_list("paths", "paths", "Any number of file paths to release the lock"))
               .arg(option("branch", "branch", "branch", "Branch where lock was acquired"))
               .arg(option("owner", "owner", "owner", "Owner of the lock"))
               .take());
}

void add_clone_args(Cmd& cmd) {
  cmd.group_of("RepositoryCloneArgs",
               {"url", "path", "view", "revision", "branch", "bare", "direct_file_write", "vfs", "layer",
                "layer_metadata", "prefetch", "use_shared_store", "shared_store_path", "no_tracking", "root_files",
                "dependency_tags", "dependency_recursive", "dependency_depth_limit"})
      .arg(positional("url", "url", "URL of repository").required())
      .arg(positional("path", "path", "Path to clone into"))
      .arg(option("view", "view", "view", "Optional client side view filter file"))
      .arg(option("revision", "revision", "revision", "Optional revision to sync"))
      .arg(option("branch", "branch", "branch", "Optional branch to sync (shorthand for a full revision specifier)")
               .conflicts({"revision"}))
      .arg(flag("bare", "bare", "Clone without files, only fetch latest revision tree"))
      .arg(flag("direct_file_write", "direct-file-write",
                "Write directly to the destination file instead of write to a temporary file and move into place"))
      .arg(option("vfs", "vfs", "", "Virtual File System type. When not 'none', creates a VFS as the repository directory")
               .choices({{"none", "No virtual file system; files are materialized directly on disk"},
                         {"default", "Use whichever VFS system is preferred based on the user's system"},
                         {"vrnf", "Use Zent's Varnfold as the Virtual File System"}})
               .default_value("none"))
      .arg(option("layer", "layer", "repository", "Layer to add"))
      .arg(option("layer_metadata", "layer-metadata", "key", "Metadata key to link layer revisions with"))
      .arg(option("prefetch", "prefetch", "file", "File containing list of files to prefetch"))
      .arg(flag("use_shared_store", "use-shared-store", "Use the shared store rather than create a local immutable store"))
      .arg(option("shared_store_path", "shared-store-path", "",
                  "Use this path rather than the system default as the shared store location")
               .requires_ids({"use_shared_store"}))
      .arg(flag("no_tracking", "no-tracking", "Clone without local repository tracking (memory-only stores)"))
      .arg(list("root_files", "root-file", "path",
                "Root files for dependency-based selective clone (only clone these files and their dependencies)"))
      .arg(list("dependency_tags", "dependency-tag", "tag", "Tags to filter dependencies by during dependency-based clone"))
      .arg(flag("dependency_recursive", "dependency-recursive",
                "Follow transitive dependencies recursively during dependency-based clone"))
      .arg(option("dependency_depth_limit", "dependency-depth-limit", "depth",
                  "Maximum dependency traversal depth (0 means unlimited)")
               .u32()
               .default_value("0"));
}

}  // namespace murv::client::grammar

#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client::grammar {

namespace {

constexpr const char* repository_status_long_about =
    "Show current repository status.\n\n"
    "Reports the staged revision (if any) and the files currently marked dirty. No filesystem walk runs by default "
    "\u2014 pass `--scan` to walk the filesystem and refresh dirty flags. See `murv status --help` (top-level alias) "
    "for the full workflow.";

constexpr const char* prune_about =
    "Remove stale instance entries: paths that no longer exist, paths that hold no revision, and paths that now hold "
    "a different instance. An VRNF instance is kept while its `.murv` remains in the global data directory, even "
    "when it is not mounted";

constexpr const char* heal_state_help = "Attempt to heal discrepancies found in a new staged state";

Arg vfs_option() {
  return option("vfs", "vfs", "", "Virtual File System type. When not 'none', creates a VFS as the repository directory")
      .choices({{"none", "No virtual file system; files are materialized directly on disk"},
                {"default", "Use whichever VFS system is preferred based on the user's system"},
                {"vrnf", "Use Zent's Varnfold as the Virtual File System"}})
      .default_value("none");
}

CommandSpec url_command(const char* name, const char* about, const char* group, const char* help, bool required) {
  auto url = positional("url", "url", help);
  if (required) url.required();
  return Cmd(name, about).group_of(group, {"url"}).arg(url).take();
}

CommandSpec create_command() {
  return Cmd("create", "Create a repository in the given directory")
      .group_of("RepositoryCreateArgs", {"url", "description", "id", "vfs", "use_shared_store", "shared_store_path"})
      .arg(positional("url", "url",
                      "URL of repository. With --offline this is the repository name instead, and may be omitted to "
                      "name it after the current directory"))
      .arg(option("description", "description", "description", "Optional description of repository"))
      .arg(option("id", "id", "id", "Optional ID of repository"))
      .arg(vfs_option())
      .arg(flag("use_shared_store", "use-shared-store", "Use the shared store rather than create a local immutable store"))
      .arg(option("shared_store_path", "shared-store-path", "",
                  "Use this path rather than the system default as the shared store location")
               .requires_ids({"use_shared_store"}))
      .take();
}

CommandSpec verify_command() {
  return Cmd("verify", "Verify repository state consistency")
      .group_of("RepositoryVerifyArgs", {"path", "heal"})
      .sub(Cmd("state", "Verify repository state consistency (default)")
               .group_of("RepositoryVerifyStateArgs", {"path", "heal"})
               .arg(option("path", "path", "path", "Optional path in the repository to start verification from"))
               .arg(flag("heal", "heal", heal_state_help))
               .take())
      .sub(Cmd("fragment", "Verify a specific fragment in the local store")
               .group_of("RepositoryVerifyFragmentArgs", {"hash", "context", "heal"})
               .arg(positional("hash", "HASH", "Fragment hash to verify").required())
               .arg(option("context", "context", "CONTEXT", "Context part of the address to verify"))
               .arg(flag("heal", "heal", "Attempt to heal if verification fails (remote only)"))
               .take())
      .arg(option("path", "path", "path",
                  "Optional path in the repository to start verification from (for state verification)"))
      .arg(flag("heal", "heal", heal_state_help))
      .take();
}

CommandSpec dump_command() {
  return Cmd("dump", "Dump repository state information")
      .group_of("RepositoryDumpArgs", {"path", "revision", "max_depth"})
      .arg(option("path", "path", "path", "Optional path in the repository to start dumping from"))
      .arg(option("revision", "revision", "revision", "Optional revision to dump"))
      .arg(option("max_depth", "max-depth", "max-depth", "Optional max depth of tree dump").u64())
      .take();
}

CommandSpec store_command() {
  return Cmd("store", "Access the repository data store")
      .group_of("RepositoryStoreArgs", {})
      .sub(Cmd("immutable", "Operations on the immutable store")
               .group_of("RepositoryStoreImmutableArgs", {})
               .sub(Cmd("query", "Query the store")
                        .group_of("RepositoryStoreImmutableQueryArgs", {"address", "recurse"})
                        .arg(positional("address", "ADDRESS", "Fragment address to query").required())
                        .arg(flag("recurse", "recurse", "Recurse into subfragments"))
                        .take())
               .group()
               .take())
      .group()
      .take();
}

CommandSpec metadata_command() {
  return Cmd("metadata", "Repository metadata operations")
      .group_of("RepositoryMetadataArgs", {})
      .sub(Cmd("get", "Get metadata from the repository (omit key to list all)")
               .group_of("RepositoryMetadataGetArgs", {"key"})
               .arg(positional("key", "key", "Attribute to get (omit to list all)"))
               .take())
      .sub(Cmd("set", "Set metadata on the repository")
               .group_of("RepositoryMetadataSetArgs", {"pairs", "binary", "numeric"})
               .arg(positional_list("pairs", "pairs", "Metadata key/value pairs"))
               .arg(flag("binary", "binary", "Indicator that values are paths to binary files"))
               .arg(flag("numeric", "numeric", "Indicator that values are numeric (u64)").conflicts({"binary"}))
               .take())
      .sub(Cmd("clear", "Clear metadata from the repository")
               .group_of("RepositoryMetadataClearArgs", {"keys"})
               .arg(positional_list("keys", "keys", "Keys to clear (omit to clear all user-defined keys)"))
               .take())
      .group()
      .take();
}

CommandSpec instance_command() {
  return Cmd("instance", "Instance management")
      .group_of("RepositoryInstanceArgs", {})
      .sub(Cmd("list", "List all registered instances for this repository").take())
      .sub(Cmd("prune", prune_about).take())
      .group()
      .take();
}

CommandSpec config_command() {
  return Cmd("config", "Read a configuration value")
      .group_of("RepositoryConfigArgs", {})
      .sub(Cmd("get", "Get a configuration value")
               .group_of("RepositoryConfigGetArgs", {"key"})
               .arg(positional("key", "KEY", "The configuration key to read").required())
               .take())
      .group()
      .take();
}

}  // namespace

void add_repository_commands(Cmd& cmd) {
  cmd.group_of("RepositoryArgs", {});
  cmd.sub(record_command("status", "Show current repository status", add_status_args, repository_status_long_about))
      .sub(url_command("info", "Get info about a repository", "RepositoryInfoArgs", "URL of repository", false))
      .sub(url_command("list", "List repositories", "RepositoryListArgs", "URL of remote", true))
      .sub(create_command())
      .sub(record_command("clone", "Clone a remote repository into the given path", add_clone_args))
      .sub(url_command("delete", "Delete a repository", "RepositoryDeleteArgs",
                       "URL of repository, or a bare name or ID resolved against this repository's remote", true))
      .sub(verify_command())
      .sub(dump_command())
      .sub(Cmd("gc", "Run a full garbage collection pass on the local repository store").take())
      .sub(store_command())
      .sub(metadata_command())
      .sub(instance_command())
      .sub(config_command())
      .sub(Cmd("update-path", "Update the stored path for this instance").take());
}

}  // namespace murv::client::grammar

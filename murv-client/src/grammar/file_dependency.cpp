#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client::grammar {

namespace {

// Takes every word up to the next option, so positional words must come before it.
Arg tag_option(const char* help) { return list("tags", "tag", "tag", help).values(1, -1); }

}  // namespace

CommandSpec dependency_commands() {
  return Cmd("dependency", "Manage file dependencies")
      .group()
      .group_of("FileDependencyArgs", {})
      .sub(Cmd("add", "Add dependency edges from a source file to one or more dependency files")
               .group_of("FileDependencyAddArgs", {"source", "dependencies", "tags", "force"})
               .arg(positional("source", "SOURCE", "Source file that depends on the listed dependencies").required())
               .arg(positional_list("dependencies", "dependencies", "One or more dependency file paths"))
               .arg(tag_option("Tags to apply to all added dependency edges"))
               .arg(flag("force", "force", "Skip cycle detection"))
               .take())
      .sub(Cmd("remove", "Remove dependency edges from a source file to one or more dependency files")
               .group_of("FileDependencyRemoveArgs", {"source", "dependencies", "tags"})
               .arg(positional("source", "SOURCE", "Source file to remove dependencies from").required())
               .arg(positional_list("dependencies", "dependencies", "One or more dependency file paths to remove"))
               .arg(tag_option("Remove only specific tags instead of entire edges"))
               .take())
      .sub(Cmd("list", "List dependencies or dependents for files")
               .group_of("FileDependencyListArgs", {"paths", "reverse", "recursive", "tags", "depth", "revision"})
               .arg(positional_list("paths", "paths", "Paths to list dependencies for (all files if omitted)"))
               .arg(flag("reverse", "reverse", "List dependents instead of dependencies"))
               .arg(flag("recursive", "recursive", "Recursively resolve transitive dependencies"))
               .arg(tag_option("Filter by tag"))
               .arg(option("depth", "depth", "limit", "Maximum recursion depth (0 = unlimited)").u32().default_value("0"))
               .arg(option("revision", "revision", "revision", "Revision to query (defaults to staged/current)"))
               .take())
      .take();
}

}  // namespace murv::client::grammar

#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client::grammar {

void add_link_commands(Cmd& cmd) {
  cmd.group_of("LinkArgs", {});
  cmd.sub(Cmd("add", "Link to the given point in the repository and subpath from the given repository")
              .group_of("LinkAddArgs", {"link_path", "link", "source_path", "pin", "disable_branching"})
              .arg(positional("link_path", "link_path",
                              "Path in the current repository where the repository should be linked in")
                       .required())
              .arg(positional("link", "link_url", "Repository URL").required())
              .arg(positional("source_path", "source_path", "Path in the link repository that should be linked in")
                       .required())
              .arg(option("pin", "pin", "pin",
                          "Branch or specific revision to pin the link to, defaulting to latest on the main branch"))
              .arg(flag("disable_branching", "disable-branching",
                        "Disable automatic branch creation in the linked repository"))
              .take())
      .sub(Cmd("remove", "Remove the link at the given point in the repository")
               .group_of("LinkRemoveArgs", {"link_path"})
               .arg(positional("link_path", "link_path", "Path in the current repository where the module is linked in")
                        .required())
               .take())
      .sub(Cmd("update", "Update the link to a new pin")
               .group_of("LinkUpdateArgs", {"link_path", "pin"})
               .arg(positional("link_path", "link_path", "Path in the repository where the link should be updated")
                        .required())
               .arg(option("pin", "pin", "pin",
                           "Branch or specific revision to pin the link to, defaulting to latest on the current branch"))
               .take())
      .sub(Cmd("list", "List all links in the repository")
               .group_of("LinkListArgs", {"staged"})
               .arg(flag("staged", "staged", "Only show links with staged changes"))
               .take())
      .sub(Cmd("info", "Show detailed information about the link at the given path")
               .group_of("LinkInfoArgs", {"link_path"})
               .arg(positional("link_path", "link_path", "Path in the repository of the link to describe").required())
               .take());
}

}  // namespace murv::client::grammar

#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client::grammar {

void add_service_commands(Cmd& cmd) {
  cmd.group_of("ServiceArgs", {});
  cmd.sub(Cmd("run", "Run this process as the service").take())
      .sub(Cmd("start", "Start the service, unless one is already running").take())
      .sub(Cmd("stop", "Stop the running service").take())
      .sub(Cmd("set-executable", "Set which executable is started as the service")
               .group_of("ServiceSetExecutableArgs", {"executable"})
               .arg(positional("executable", "path",
                               "Path of the executable to start as the service. Leave empty to clear it"))
               .take())
      .sub(Cmd("set-use-automatically", "Set whether commands are carried out by the service")
               .group_of("ServiceSetUseAutomaticallyArgs", {"enabled"})
               .arg(positional("enabled", "enabled", "Whether to carry commands out in the service")
                        .boolean()
                        .required()
                        .long_help("Whether to carry commands out in the service\n\n"
                                   "The value is an explicit true or false rather than the presence of a flag, "
                                   "because a positional argument always takes a value."))
               .take());
}

void add_notification_commands(Cmd& cmd) {
  cmd.group_of("NotificationArgs", {});
  cmd.sub(Cmd("subscribe", "Subscribe to events on the given repository")
              .group_of("SubscribeArgs", {"timeout"})
              .arg(positional("timeout", "seconds", "Time to be subscribed in seconds").u32())
              .take());
}

void add_completions_args(Cmd& cmd) {
  cmd.group_of("CompletionsArgs", {"shell", "path"})
      .arg(positional("shell", "shell", "Shell to generate autocompletions for")
               .choices({{"bash", ""}, {"elvish", ""}, {"fish", ""}, {"powershell", ""}, {"zsh", ""}})
               .required())
      .arg(positional("path", "path", "Directory path to write the autocompletion script to"));
}

void add_shared_store_commands(Cmd& cmd) {
  cmd.group_of("SharedStoreArgs", {});
  cmd.sub(Cmd("create", "Create a shared store backed by a remote")
              .group_of("SharedStoreCreateArgs", {"remote_url", "path", "make_default"})
              .arg(positional("remote_url", "remote-url", "Remote URL that will back the store").required())
              .arg(option("path", "path", "path", "Where to create the shared store"))
              .arg(option("make_default", "make-default", "",
                          "Set this as the default shared store in the global config file, defaults to true")
                       .boolean()
                       .default_missing("true"))
              .take())
      .sub(Cmd("info", "Show the shared store this repository uses").take())
      .sub(Cmd("list", "Show information about the registry of shared stores")
               .group_of("SharedStoreListArgs", {"include_instances"})
               .arg(option("include_instances", "include-instances", "",
                           "Look up all instances each shared store is used by")
                        .boolean()
                        .default_missing("true"))
               .take())
      .sub(Cmd("set-use-automatically", "Set whether new clones use a shared store without being asked to")
               .group_of("SharedStoreSetUseAutomaticallyArgs", {"enabled"})
               .arg(positional("enabled", "enabled", "Whether to automatically use the shared store")
                        .boolean()
                        .required())
               .take());
}

void add_logfile_commands(Cmd& cmd) {
  cmd.group_of("LogfileArgs", {});
  cmd.sub(Cmd("info", "Info").take());
}

}  // namespace murv::client::grammar

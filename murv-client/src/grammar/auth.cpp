#include "murv-client/src/grammar/grammar.hpp"

namespace murv::client::grammar {

void add_login_args(Cmd& cmd) {
  cmd.group_of("AuthLoginArgs", {"token_type", "token", "auth_url", "remote_url", "no_browser"})
      .arg(option("token_type", "token-type", "",
                  "Token type for non-interactive login (e.g. \"api-key\", \"zt1\", \"murv\")"))
      .arg(option("token", "token", "", "Token value for non-interactive login (requires --token-type)"))
      .arg(option("auth_url", "auth-url", "",
                  "Auth service URL with scheme (e.g. `jvs-auth://auth.example.com`). Required when logging in with "
                  "`--token` outside a repository without a remote-url"))
      .arg(positional("remote_url", "remote-url", "Server URL"))
      .arg(flag("no_browser", "no-browser", "Avoid opening a browser to login"));
}

void add_auth_commands(Cmd& cmd) {
  cmd.group_of("AuthArgs", {});
  cmd.sub(record_command("login", "Authenticate the CLI", add_login_args))
      .sub(Cmd("info", "Display identity information for the current user or specified user IDs")
               .group_of("AuthInfoCliArgs", {"user_ids", "with_identity_token", "with_access_token"})
               .arg(positional_list("user_ids", "user-id", "User IDs to resolve (omit for current user)"))
               .arg(flag("with_identity_token", "with-identity-token", "Include cached identity tokens in the output")
                        .hidden_alias("with-token"))
               .arg(flag("with_access_token", "with-access-token",
                         "Include the current repository's access token in the output"))
               .take())
      .sub(Cmd("list", "List all stored authentication identities")
               .group_of("AuthListArgs", {"with_token"})
               .arg(flag("with_token", "with-token", "Include cached tokens in the output"))
               .take())
      .sub(Cmd("logout", "Remove stored authentication and authorization tokens")
               .group_of("AuthLogoutCliArgs", {"auth_url", "resource", "user_id"})
               .arg(option("auth_url", "auth-url", "auth-url",
                           "Auth service URL (omit to use current repository's auth URL)"))
               .arg(option("resource", "resource", "resource",
                           "Resource ID to remove a specific authorization (e.g. \"oxt-{id}\")"))
               .arg(option("user_id", "user-id", "user-id", "User ID to remove (omit to remove all identities)"))
               .take())
      .sub(Cmd("clear", "Clear all stored authentication data").take());
}

}  // namespace murv::client::grammar

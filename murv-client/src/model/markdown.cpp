#include "murv-client/src/model/markdown.hpp"

#include <fmt/format.h>

#include "murv-client/src/model/help.hpp"

namespace murv::client {

namespace {

void collect(const CommandSpec& node, CommandPath& path, std::vector<CommandPath>& out) {
  path.push_back(&node);
  out.push_back(path);
  for (const auto& sub : node.subcommands) {
    if (!sub.hidden) collect(sub, path, out);
  }
  path.pop_back();
}

std::string joined(const CommandPath& path, std::string_view separator) {
  std::string out;
  for (const auto* node : path) out += (out.empty() ? "" : std::string(separator)) + node->name;
  return out;
}

std::string arg_notes(const ArgSpec& arg) {
  std::string out;
  if (arg.has_default) out += fmt::format("\n\n  Default value: `{}`", arg.default_value);
  if (arg.type == ValueType::choice) {
    out += "\n\n  Possible values:";
    for (const auto& v : arg.possible_values) {
      out += v.help.empty() ? fmt::format("\n  - `{}`", v.name) : fmt::format("\n  - `{}`:\n    {}", v.name, v.help);
    }
  } else if (arg.type == ValueType::boolean && arg.kind != ArgKind::flag) {
    out += "\n\n  Possible values: `true`, `false`";
  }
  return out;
}

std::string arg_name(const ArgSpec& arg) {
  if (arg.is_positional()) return fmt::format("`<{}>`", arg.value_name);
  std::string name = arg.short_name ? fmt::format("-{}, --{}", arg.short_name, arg.long_name) : "--" + arg.long_name;
  std::string value = arg_display(arg).substr(2 + arg.long_name.size());
  return fmt::format("`{}{}`", name, value);
}

std::string section(const CommandPath& path) {
  const CommandSpec& node = *path.back();
  std::string out = fmt::format("## `{}`\n\n", joined(path, " "));
  const std::string& about = node.long_about.empty() ? node.about : node.long_about;
  if (!about.empty()) out += about + "\n\n";
  out += fmt::format("**Usage:** `{}`\n\n", usage_line(path));
  if (!node.aliases.empty()) {
    std::string names;
    for (const auto& a : node.aliases) names += (names.empty() ? "" : ", ") + fmt::format("`{}`", a);
    out += fmt::format("**Command Alias:** {}\n\n", names);
  }
  if (node.has_visible_subcommands()) {
    out += "###### **Subcommands:**\n\n";
    for (const auto& sub : node.subcommands) {
      if (!sub.hidden) out += fmt::format("* `{}` \u2014 {}\n", sub.name, sub.about);
    }
    out += "\n";
  }
  std::string positionals, options;
  for (const auto& arg : node.args) {
    if (arg.hidden) continue;
    std::string help = arg.long_help.empty() ? arg.help : arg.long_help;
    std::string line = help.empty() ? fmt::format("* {}{}\n", arg_name(arg), arg_notes(arg))
                                    : fmt::format("* {} \u2014 {}{}\n", arg_name(arg), help, arg_notes(arg));
    (arg.is_positional() ? positionals : options) += line;
  }
  if (!positionals.empty()) out += "###### **Arguments:**\n\n" + positionals + "\n";
  if (!options.empty()) out += "###### **Options:**\n\n" + options + "\n";
  return out;
}

}  // namespace

std::string render_markdown_help(const CommandSpec& root) {
  std::vector<CommandPath> paths;
  CommandPath path;
  collect(root, path, paths);
  std::string out = fmt::format(
      "# Command-Line Help for `{0}`\n\nThis document contains the help content for the `{0}` command-line "
      "program.\n\n**Command Overview:**\n\n",
      root.name);
  for (const auto& p : paths) out += fmt::format("* [`{}`\u21b4](#{})\n", joined(p, " "), joined(p, "-"));
  out += "\n";
  for (const auto& p : paths) out += section(p);
  out += "<hr/>\n\n<small><i>\n    This document was generated from the command definitions of murv.\n</i></small>\n";
  return out;
}

}  // namespace murv::client

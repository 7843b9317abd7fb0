#include "murv-client/src/model/help.hpp"

#include <algorithm>

#include <fmt/format.h>

namespace murv::client {

namespace {

constexpr std::string_view header_style = "\x1b[1;4;33m";
constexpr std::string_view literal_style = "\x1b[32m";
constexpr std::string_view error_style = "\x1b[1;31m";
constexpr std::string_view reset = "\x1b[0m";

constexpr std::string_view help_text_short = "Print help ('-h' for a summary, '--help' for everything)";
constexpr std::string_view version_text = "Print the version";
constexpr std::string_view help_command_text = "Print this help or the help of the given subcommand";
constexpr std::string_view long_indent = "          ";

std::string styled(std::string_view style, std::string_view text) {
  return fmt::format("{}{}{}", style, text, reset);
}

std::string heading(std::string_view text) { return styled(header_style, text); }

// One row of a listing: the styled name, its plain width and its help lines.
struct Row {
  std::string name;
  std::size_t width = 0;
  std::string help;       // one line (short form)
  std::string long_help;  // paragraphs (long form)
};

std::string indent_paragraphs(std::string_view text) {
  std::string out;
  std::size_t start = 0;
  while (start <= text.size()) {
    auto end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty()) out += fmt::format("{}{}", long_indent, line);
    out += '\n';
    start = end + 1;
  }
  return out;
}

std::string render_rows(std::string_view title, const std::vector<Row>& rows, bool long_form) {
  if (rows.empty()) return {};
  std::string out = fmt::format("\n{}\n", heading(title));
  std::size_t width = 0;
  for (const auto& row : rows) width = std::max(width, row.width);
  for (const auto& row : rows) {
    if (long_form) {
      out += fmt::format("  {}\n", row.name);
      const std::string& text = row.long_help.empty() ? row.help : row.long_help;
      if (!text.empty()) out += indent_paragraphs(text);
      if (&row != &rows.back()) out += '\n';
    } else if (row.help.empty()) {
      out += fmt::format("  {}\n", row.name);
    } else {
      out += fmt::format("  {}{}  {}\n", row.name, std::string(width - row.width, ' '), row.help);
    }
  }
  return out;
}

std::string placeholder(const ArgSpec& arg) { return fmt::format("<{}>", arg.value_name); }

std::string value_part(const ArgSpec& arg) {
  switch (arg.kind) {
    case ArgKind::flag:
      return {};
    case ArgKind::optional_value:
      return arg.equals_only ? fmt::format("[={}]", placeholder(arg)) : fmt::format(" [{}]", placeholder(arg));
    default:
      break;
  }
  std::string one = placeholder(arg);
  if (arg.max_values < 0) return fmt::format(" {}...", one);
  // Several values per occurrence may each have a name of their own ("PATH MESSAGE").
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start <= arg.value_name.size()) {
    auto end = arg.value_name.find(' ', start);
    if (end == std::string::npos) end = arg.value_name.size();
    names.push_back(arg.value_name.substr(start, end - start));
    start = end + 1;
  }
  std::string out;
  for (int i = 0; i < std::max(arg.max_values, 1); ++i) {
    out += fmt::format(" <{}>", names.size() > 1 ? names[std::min<std::size_t>(i, names.size() - 1)] : arg.value_name);
  }
  return out;
}

std::string positional_display(const ArgSpec& arg) {
  std::string name = arg.required ? fmt::format("<{}>", arg.value_name) : fmt::format("[{}]", arg.value_name);
  return arg.kind == ArgKind::positional_list ? name + "..." : name;
}

std::string notes(const ArgSpec& arg, bool long_form) {
  std::vector<std::string> parts;
  if (arg.has_default) parts.push_back(fmt::format("[default: {}]", arg.default_value));
  if (!arg.aliases.empty()) {
    std::string names;
    for (const auto& alias : arg.aliases) names += (names.empty() ? "--" : ", --") + alias;
    parts.push_back(fmt::format("[aliases: {}]", names));
  }
  bool described = std::ranges::any_of(arg.possible_values, [](const PossibleValue& v) { return !v.help.empty(); });
  if (arg.type == ValueType::choice && !(long_form && described)) {
    std::string names;
    for (const auto& v : arg.possible_values) names += (names.empty() ? "" : ", ") + v.name;
    parts.push_back(fmt::format("[possible values: {}]", names));
  } else if (arg.type == ValueType::boolean && arg.kind != ArgKind::flag) {
    parts.push_back("[possible values: true, false]");
  }
  std::string out;
  for (const auto& p : parts) out += " " + p;
  return out;
}

std::string long_values(const ArgSpec& arg) {
  bool described = std::ranges::any_of(arg.possible_values, [](const PossibleValue& v) { return !v.help.empty(); });
  if (arg.type != ValueType::choice || !described) return {};
  std::string out = "\nPossible values:";
  for (const auto& v : arg.possible_values) {
    out += v.help.empty() ? fmt::format("\n- {}", v.name) : fmt::format("\n- {}: {}", v.name, v.help);
  }
  return out;
}

Row arg_row(const ArgSpec& arg) {
  Row row;
  std::string plain;
  if (arg.is_positional()) {
    plain = positional_display(arg);
    row.name = styled(literal_style, plain);
  } else {
    std::string lead = arg.short_name ? fmt::format("-{}, ", arg.short_name) : "    ";
    std::string name = fmt::format("{}--{}", lead, arg.long_name);
    plain = name + value_part(arg);
    row.name = styled(literal_style, name) + value_part(arg);
  }
  row.width = plain.size();
  row.help = arg.help + notes(arg, false);
  if (!arg.long_help.empty() || !long_values(arg).empty()) {
    std::string base = arg.long_help.empty() ? arg.help : arg.long_help;
    row.long_help = base + notes(arg, true) + (long_values(arg).empty() ? "" : "\n" + long_values(arg));
  } else {
    row.long_help = row.help;
  }
  return row;
}

Row plain_row(std::string_view name, std::string_view help) {
  Row row;
  row.name = styled(literal_style, name);
  row.width = name.size();
  row.help = std::string(help);
  row.long_help = row.help;
  return row;
}

std::string path_text(const CommandPath& path) {
  std::string out;
  for (const auto* node : path) out += (out.empty() ? "" : " ") + node->name;
  return out;
}

}  // namespace

std::string arg_display(const ArgSpec& arg) {
  if (arg.is_positional()) return positional_display(arg);
  std::string name = arg.long_name.empty() ? fmt::format("-{}", arg.short_name) : "--" + arg.long_name;
  if (arg.kind == ArgKind::optional_value && arg.equals_only) return name + value_part(arg);
  return name + value_part(arg);
}

std::string usage_line(const CommandPath& path) {
  const CommandSpec& node = *path.back();
  std::string out = path_text(path);
  bool has_options = false;
  std::string required_options;
  for (const auto& arg : node.args) {
    if (arg.is_positional() || arg.hidden) continue;
    if (arg.required) {
      required_options += " " + arg_display(arg);
    } else {
      has_options = true;
    }
  }
  out += " [OPTIONS]";
  if (!has_options) out.resize(out.size() - 10);
  out += required_options;
  for (const auto& arg : node.args) {
    if (arg.is_positional() && !arg.hidden) out += " " + positional_display(arg);
  }
  if (!node.subcommands.empty()) out += node.subcommand_required ? " <COMMAND>" : " [COMMAND]";
  return out;
}

std::string render_help(const CommandPath& path, bool long_form) {
  const CommandSpec& node = *path.back();
  std::string out;
  const std::string& about = long_form && !node.long_about.empty() ? node.long_about : node.about;
  if (!about.empty()) out += about + "\n\n";
  out += fmt::format("{} {}\n", heading("Usage:"), usage_line(path));

  std::vector<Row> commands;
  for (const auto& sub : node.subcommands) {
    if (sub.hidden) continue;
    Row row = plain_row(sub.name, sub.about);
    if (!sub.aliases.empty()) {
      std::string names;
      for (const auto& alias : sub.aliases) names += (names.empty() ? "" : ", ") + alias;
      row.help += fmt::format(" [aliases: {}]", names);
    }
    row.long_help = row.help;
    commands.push_back(std::move(row));
  }
  if (!node.subcommands.empty()) commands.push_back(plain_row("help", help_command_text));

  std::vector<Row> positionals;
  std::vector<Row> options;
  for (const auto& arg : node.args) {
    if (arg.hidden) continue;
    (arg.is_positional() ? positionals : options).push_back(arg_row(arg));
  }
  options.push_back(plain_row("-h, --help", help_text_short));
  if (path.size() == 1 && !node.version.empty()) options.push_back(plain_row("-V, --version", version_text));

  // Long rows put help beneath the name, so the listing is also readable on narrow terminals.
  out += render_rows("Commands:", commands, false);
  out += render_rows("Arguments:", positionals, long_form);
  out += render_rows("Options:", options, long_form);
  return out;
}

std::string render_usage_error(const CommandPath& path, const std::string& message) {
  return fmt::format("{} {}\n\n{} {}\n\nRun with '{}' for more information.\n", styled(error_style, "error:"), message,
                     heading("Usage:"), usage_line(path), styled(literal_style, "--help"));
}

std::string render_version(const CommandSpec& root) { return fmt::format("{} {}\n", root.name, root.version); }

}  // namespace murv::client

#include "murv-client/src/model/command.hpp"

#include <algorithm>

namespace murv::client {

const CommandSpec* CommandSpec::find_subcommand(std::string_view word) const {
  for (const auto& sub : subcommands) {
    if (sub.name == word || std::ranges::find(sub.aliases, word) != sub.aliases.end()) return &sub;
  }
  return nullptr;
}

const ArgSpec* CommandSpec::find_arg(std::string_view id) const {
  for (const auto& arg : args) {
    if (arg.id == id) return &arg;
  }
  return nullptr;
}

const ArgSpec* CommandSpec::find_long(std::string_view name) const {
  for (const auto& arg : args) {
    if (arg.is_positional()) continue;
    if (arg.long_name == name || std::ranges::find(arg.aliases, name) != arg.aliases.end() ||
        std::ranges::find(arg.hidden_aliases, name) != arg.hidden_aliases.end()) {
      return &arg;
    }
  }
  return nullptr;
}

const ArgSpec* CommandSpec::find_short(char c) const {
  for (const auto& arg : args) {
    if (arg.short_name == c || std::ranges::find(arg.short_aliases, c) != arg.short_aliases.end()) return &arg;
  }
  return nullptr;
}

bool CommandSpec::has_visible_subcommands() const {
  return std::ranges::any_of(subcommands, [](const CommandSpec& s) { return !s.hidden; });
}

std::string upper_value_name(std::string_view id) {
  std::string out(id);
  for (auto& c : out) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return out;
}

namespace {

void fill_value_names(CommandSpec& node) {
  for (auto& arg : node.args) {
    if (arg.value_name.empty()) arg.value_name = upper_value_name(arg.id);
  }
  for (auto& sub : node.subcommands) fill_value_names(sub);
}

void copy_globals(CommandSpec& node, const std::vector<ArgSpec>& globals) {
  for (const auto& global : globals) {
    if (!node.find_arg(global.id)) node.args.push_back(global);
  }
  for (auto& sub : node.subcommands) copy_globals(sub, globals);
}

}  // namespace

void complete_tree(CommandSpec& root) {
  fill_value_names(root);
  std::vector<ArgSpec> globals;
  for (const auto& arg : root.args) {
    if (arg.global) globals.push_back(arg);
  }
  for (auto& sub : root.subcommands) copy_globals(sub, globals);
}

}  // namespace murv::client

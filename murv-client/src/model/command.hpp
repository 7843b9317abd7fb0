#pragma once

// The declarative command model: one definition per command yields matching, help, Markdown help
// and completion scripts. Definitions are plain data built by the grammar files.

#include <cstdint>
#include <string>
#include <vector>

namespace murv::client {

enum class ArgKind : std::uint8_t {
  flag,            // no value; present means true
  single,          // one value per occurrence, given once
  optional_value,  // 0 or 1 value; see default_missing
  list,            // option that may repeat; each occurrence adds its values
  positional,      // the next free word of the node
  positional_list, // collects every remaining free word of the node
};

enum class ValueType : std::uint8_t {
  text,
  boolean,  // exactly "true" or "false"
  u32,      // read as signed 64-bit, then 0..2^32-1
  u64,      // digits with an optional "+"
  usize,    // as u64 (the machine word is 64 bits)
  choice,   // one of the listed possible values
  hex_id,   // 32 hexadecimal digits
  context_lines,  // a non-negative number with its own refusal text; negatives pass the parser
};

struct PossibleValue {
  std::string name;
  std::string help;
};

struct ArgSpec {
  std::string id;
  std::string long_name;  // without "--"; empty for a positional
  char short_name = 0;
  std::vector<std::string> aliases;         // further long names, shown
  std::vector<std::string> hidden_aliases;  // further long names, accepted only
  std::vector<char> short_aliases;
  std::string value_name;  // defaults to the id in upper case
  ArgKind kind = ArgKind::single;
  ValueType type = ValueType::text;
  int min_values = 1;  // per occurrence
  int max_values = 1;  // per occurrence; -1 = up to the next option
  bool required = false;
  bool global = false;
  bool hidden = false;
  bool equals_only = false;
  bool has_default = false;
  std::string default_value;
  bool has_default_missing = false;
  std::string default_missing;
  std::vector<PossibleValue> possible_values;
  std::vector<std::string> conflicts;
  std::vector<std::string> requires_ids;
  std::string help;
  std::string long_help;

  bool is_positional() const { return kind == ArgKind::positional || kind == ArgKind::positional_list; }
  bool takes_value() const { return kind != ArgKind::flag; }
};

struct GroupSpec {
  std::string id;
  std::vector<std::string> members;
  bool required = false;
  bool multiple = true;  // false: at most one member
};

struct CommandSpec {
  std::string name;
  std::vector<std::string> aliases;  // visible
  std::string about;
  std::string long_about;
  std::string version;  // root only
  bool hidden = false;
  bool subcommand_required = false;
  bool help_on_empty = false;
  bool args_exclude_subcommands = false;  // once an argument of the node is given, no subcommand follows
  bool subcommand_lifts_requirements = false;
  std::vector<ArgSpec> args;
  std::vector<GroupSpec> groups;
  std::vector<CommandSpec> subcommands;

  const CommandSpec* find_subcommand(std::string_view word) const;
  const ArgSpec* find_arg(std::string_view id) const;
  const ArgSpec* find_long(std::string_view name) const;
  const ArgSpec* find_short(char c) const;
  bool has_visible_subcommands() const;
};

// Completes a freshly built tree once: copies the root's global options into every node that does
// not declare the same id, and fills the value names left empty.
void complete_tree(CommandSpec& root);

// The id in upper case, the default value name.
std::string upper_value_name(std::string_view id);

}  // namespace murv::client

#pragma once

// Short forms for writing the grammar: each helper starts one argument or command, and the chained
// setters state only what differs from the defaults of the model.

#include <initializer_list>
#include <string>
#include <utility>

#include "murv-client/src/model/command.hpp"

namespace murv::client::grammar {

class Arg {
 public:
  explicit Arg(ArgSpec spec) : spec_(std::move(spec)) {}
  operator ArgSpec() && { return std::move(spec_); }
  operator ArgSpec() const& { return spec_; }

  Arg& short_name(char c) { spec_.short_name = c; return *this; }
  Arg& value_name(std::string name) { spec_.value_name = std::move(name); return *this; }
  Arg& required() { spec_.required = true; return *this; }
  Arg& global() { spec_.global = true; return *this; }
  Arg& hidden() { spec_.hidden = true; return *this; }
  Arg& equals_only() { spec_.equals_only = true; return *this; }
  Arg& type(ValueType t) { spec_.type = t; return *this; }
  Arg& boolean() { spec_.type = ValueType::boolean; return *this; }
  Arg& u32() { spec_.type = ValueType::u32; return *this; }
  Arg& u64() { spec_.type = ValueType::u64; return *this; }
  Arg& usize() { spec_.type = ValueType::usize; return *this; }
  Arg& choices(std::initializer_list<PossibleValue> values) {
    spec_.type = ValueType::choice;
    spec_.possible_values.assign(values);
    return *this;
  }
  Arg& default_value(std::string v) { spec_.has_default = true; spec_.default_value = std::move(v); return *this; }
  Arg& default_missing(std::string v) {
    spec_.kind = ArgKind::optional_value;
    spec_.min_values = 0;
    spec_.has_default_missing = true;
    spec_.default_missing = std::move(v);
    return *this;
  }
  Arg& conflicts(std::initializer_list<std::string> ids) { spec_.conflicts.insert(spec_.conflicts.end(), ids); return *this; }
  Arg& requires_ids(std::initializer_list<std::string> ids) { spec_.requires_ids.insert(spec_.requires_ids.end(), ids); return *this; }
  Arg& long_help(std::string text) { spec_.long_help = std::move(text); return *this; }
  Arg& alias(std::string name) { spec_.aliases.push_back(std::move(name)); return *this; }
  Arg& hidden_alias(std::string name) { spec_.hidden_aliases.push_back(std::move(name)); return *this; }
  Arg& values(int min, int max) { spec_.min_values = min; spec_.max_values = max; return *this; }

 private:
  ArgSpec spec_;
};

inline Arg make_arg(std::string id, std::string long_name, ArgKind kind, std::string help) {
  ArgSpec spec;
  spec.id = std::move(id);
  spec.long_name = std::move(long_name);
  spec.kind = kind;
  spec.help = std::move(help);
  if (kind == ArgKind::flag) {
    spec.min_values = spec.max_values = 0;
    spec.type = ValueType::boolean;
  }
  return Arg(std::move(spec));
}

inline Arg flag(std::string id, std::string long_name, std::string help) {
  return make_arg(std::move(id), std::move(long_name), ArgKind::flag, std::move(help));
}
inline Arg option(std::string id, std::string long_name, std::string value_name, std::string help) {
  auto arg = make_arg(std::move(id), std::move(long_name), ArgKind::single, std::move(help));
  if (!value_name.empty()) arg.value_name(std::move(value_name));
  return arg;
}
// An option that may repeat; each occurrence adds its values.
inline Arg list(std::string id, std::string long_name, std::string value_name, std::string help) {
  auto arg = make_arg(std::move(id), std::move(long_name), ArgKind::list, std::move(help));
  if (!value_name.empty()) arg.value_name(std::move(value_name));
  return arg;
}
inline Arg positional(std::string id, std::string value_name, std::string help) {
  auto arg = make_arg(std::move(id), "", ArgKind::positional, std::move(help));
  if (!value_name.empty()) arg.value_name(std::move(value_name));
  return arg;
}
inline Arg positional_list(std::string id, std::string value_name, std::string help) {
  auto arg = make_arg(std::move(id), "", ArgKind::positional_list, std::move(help));
  arg.values(1, -1);
  if (!value_name.empty()) arg.value_name(std::move(value_name));
  return arg;
}

class Cmd {
 public:
  explicit Cmd(std::string name, std::string about = {}) {
    spec_.name = std::move(name);
    spec_.about = std::move(about);
  }
  operator CommandSpec() && { return std::move(spec_); }
  CommandSpec take() { return std::move(spec_); }

  Cmd& about(std::string text) { spec_.about = std::move(text); return *this; }
  Cmd& long_about(std::string text) { spec_.long_about = std::move(text); return *this; }
  Cmd& alias(std::string name) { spec_.aliases.push_back(std::move(name)); return *this; }
  Cmd& hidden() { spec_.hidden = true; return *this; }
  // A group: needs one of its subcommands, and prints its help when given alone.
  Cmd& group() { spec_.subcommand_required = true; spec_.help_on_empty = true; return *this; }
  Cmd& subcommand_required() { spec_.subcommand_required = true; return *this; }
  Cmd& args_exclude_subcommands() { spec_.args_exclude_subcommands = true; return *this; }
  Cmd& subcommand_lifts_requirements() { spec_.subcommand_lifts_requirements = true; return *this; }
  Cmd& arg(ArgSpec a) { spec_.args.push_back(std::move(a)); return *this; }
  Cmd& args(std::initializer_list<Arg> list) {
    for (const auto& a : list) spec_.args.push_back(a);
    return *this;
  }
  Cmd& sub(CommandSpec c) { spec_.subcommands.push_back(std::move(c)); return *this; }
  // The record's argument group; required + single means exactly one member.
  Cmd& group_of(std::string id, std::initializer_list<std::string> members, bool required = false, bool multiple = true) {
    spec_.groups.push_back(GroupSpec{std::move(id), members, required, multiple});
    return *this;
  }
  CommandSpec& spec() { return spec_; }

 private:
  CommandSpec spec_;
};

// A command whose arguments come from a record's builder; the texts given here replace whatever
// that builder set.
template <typename Fill>
CommandSpec record_command(const char* name, const char* about, Fill fill, const char* long_about = "") {
  Cmd cmd(name);
  fill(cmd);
  cmd.about(about).long_about(long_about);
  return cmd.take();
}

}  // namespace murv::client::grammar

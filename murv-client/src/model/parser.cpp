#include "murv-client/src/model/parser.hpp"

#include <algorithm>
#include <optional>
#include <set>

#include <fmt/format.h>

#include "murv-client/src/model/help.hpp"

namespace murv::client {

namespace {

struct UsageError {
  std::string message;
};

// One node of the chosen path while matching.
struct Level {
  const CommandSpec* spec;
  Matches* matches;
  std::size_t next_positional = 0;  // index among the node's positionals
  bool any_word = false;            // a word followed the node's name
  bool any_arg = false;             // one of the node's own arguments was given
};

bool looks_like_option(std::string_view word) { return word.size() > 1 && word.front() == '-'; }

bool looks_like_negative_number(std::string_view word) {
  return word.size() > 1 && word[0] == '-' && std::all_of(word.begin() + 1, word.end(), [](char c) {
           return c >= '0' && c <= '9';
         });
}

class Matcher {
 public:
  Matcher(const CommandSpec& root, std::span<const std::string> words) : words_(words) {
    root_matches_ = std::make_unique<Matches>(&root);
    levels_.push_back(Level{&root, root_matches_.get()});
  }

  ParseOutcome run() {
    try {
      if (auto early = scan()) return std::move(*early);
      propagate_globals();
      for (auto& level : levels_) yield_positionals(level);
      for (auto& level : levels_) fill_defaults(level);
      for (std::size_t i = 0; i < levels_.size(); ++i) {
        if (auto early = validate(i)) return std::move(*early);
      }
    } catch (const UsageError& error) {
      return usage_error(error.message);
    }
    ParseOutcome out;
    out.kind = ParseOutcome::Kind::matched;
    out.matches = std::move(root_matches_);
    return out;
  }

 private:
  Level& current() { return levels_.back(); }

  CommandPath path() const {
    CommandPath p;
    for (const auto& level : levels_) p.push_back(level.spec);
    return p;
  }

  ParseOutcome usage_error(const std::string& message) const {
    ParseOutcome out;
    out.kind = ParseOutcome::Kind::usage_error;
    out.text = render_usage_error(path(), message);
    out.to_stderr = true;
    out.exit_code = 2;
    return out;
  }

  ParseOutcome help(CommandPath target, bool long_form, bool to_stderr = false, int exit_code = 0) const {
    ParseOutcome out;
    out.kind = to_stderr ? ParseOutcome::Kind::usage_error : ParseOutcome::Kind::help;
    out.text = render_help(target, long_form);
    out.to_stderr = to_stderr;
    out.exit_code = exit_code;
    return out;
  }

  std::optional<ParseOutcome> scan() {
    bool only_positionals = false;
    for (pos_ = 0; pos_ < words_.size(); ++pos_) {
      const std::string& word = words_[pos_];
      current().any_word = true;
      if (only_positionals) {
        free_word(word);
        continue;
      }
      if (word == "--") {
        only_positionals = true;
        continue;
      }
      if (word.starts_with("--")) {
        if (auto early = long_option(word)) return early;
        continue;
      }
      if (looks_like_option(word)) {
        if (auto early = short_cluster(word)) return early;
        continue;
      }
      if (auto early = command_or_positional(word)) return early;
    }
    return std::nullopt;
  }

  std::optional<ParseOutcome> long_option(const std::string& word) {
    std::string_view body = std::string_view(word).substr(2);
    std::optional<std::string_view> attached;
    if (auto eq = body.find('='); eq != std::string_view::npos) {
      attached = body.substr(eq + 1);
      body = body.substr(0, eq);
    }
    const ArgSpec* arg = current().spec->find_long(body);
    if (!arg) {
      if (body == "help") return help(path(), true);
      if (body == "version" && levels_.size() == 1 && !current().spec->version.empty()) return version();
      throw UsageError{fmt::format("unexpected argument '{}' found", styled_invalid("--" + std::string(body)))};
    }
    record(*arg, attached, fmt::format("--{}", body));
    return std::nullopt;
  }

  std::optional<ParseOutcome> short_cluster(const std::string& word) {
    for (std::size_t i = 1; i < word.size(); ++i) {
      char c = word[i];
      const ArgSpec* arg = current().spec->find_short(c);
      if (!arg) {
        if (c == 'h') return help(path(), false);
        if (c == 'V' && levels_.size() == 1 && !current().spec->version.empty()) return version();
        throw UsageError{fmt::format("unexpected argument '{}' found", styled_invalid(fmt::format("-{}", c)))};
      }
      if (arg->takes_value()) {
        std::optional<std::string_view> attached;
        if (i + 1 < word.size()) {
          std::string_view rest = std::string_view(word).substr(i + 1);
          if (rest.front() == '=') rest.remove_prefix(1);
          attached = rest;
        }
        record(*arg, attached, fmt::format("-{}", c));
        return std::nullopt;
      }
      record(*arg, std::nullopt, fmt::format("-{}", c));
    }
    return std::nullopt;
  }

  ParseOutcome version() const {
    ParseOutcome out;
    out.kind = ParseOutcome::Kind::version;
    out.text = render_version(*levels_.front().spec);
    return out;
  }

  bool can_take_word(const ArgSpec& arg, std::size_t index) const {
    if (index >= words_.size()) return false;
    const std::string& next = words_[index];
    if (arg.type == ValueType::context_lines && looks_like_negative_number(next)) return true;
    return !looks_like_option(next) && next != "--";
  }

  void record(const ArgSpec& arg, std::optional<std::string_view> attached, const std::string& shown) {
    Level& level = current();
    auto& match = level.matches->args()[arg.id];
    if (match.occurrences > 0 && arg.kind != ArgKind::list) {
      throw UsageError{fmt::format("the argument '{}' cannot be used multiple times", styled_invalid(arg_display(arg)))};
    }
    if (!arg.global) level.any_arg = true;
    ++match.occurrences;
    std::vector<std::string> raw;
    switch (arg.kind) {
      case ArgKind::flag:
        if (attached) {
          throw UsageError{fmt::format("unexpected value '{}' for '{}' found; no more were expected",
                                       styled_invalid(std::string(*attached)), shown)};
        }
        match.values.emplace_back(true);
        return;
      case ArgKind::optional_value:
        if (attached) {
          raw.emplace_back(*attached);
        } else if (!arg.equals_only && can_take_word(arg, pos_ + 1)) {
          raw.push_back(words_[++pos_]);
        } else {
          raw.push_back(arg.default_missing);
        }
        break;
      case ArgKind::single:
      case ArgKind::list: {
        if (attached) raw.emplace_back(*attached);
        int wanted_min = std::max(arg.min_values, 1);
        while (arg.max_values < 0 || static_cast<int>(raw.size()) < arg.max_values) {
          if (!can_take_word(arg, pos_ + 1)) break;
          raw.push_back(words_[++pos_]);
        }
        if (static_cast<int>(raw.size()) < wanted_min) {
          if (raw.empty()) {
            std::string message = fmt::format("a value is required for '{}' but none was supplied",
                                              styled_invalid(arg_display(arg)));
            // A word that begins with "-" is never taken as a value; say how to pass one.
            if (pos_ + 1 < words_.size() && looks_like_option(words_[pos_ + 1])) {
              message += fmt::format("\n\n  tip: to pass '{}' as the value, write '{}={}'", words_[pos_ + 1], shown,
                                     words_[pos_ + 1]);
            }
            throw UsageError{message};
          }
          throw UsageError{fmt::format("{} values required by '{}'; only {} was provided", wanted_min,
                                       styled_invalid(arg_display(arg)), raw.size())};
        }
        break;
      }
      case ArgKind::positional:
      case ArgKind::positional_list:
        break;
    }
    for (const auto& word : raw) add_value(arg, match, word);
  }

  void add_value(const ArgSpec& arg, ArgMatch& match, std::string_view word) {
    auto value = parse_value(arg, word);
    if (!value) {
      throw UsageError{fmt::format("invalid value '{}' for '{}': {}", styled_invalid(std::string(word)),
                                   styled_literal(arg_display(arg)), value.error())};
    }
    match.values.push_back(std::move(*value));
  }

  std::vector<const ArgSpec*> positionals(const CommandSpec& spec) const {
    std::vector<const ArgSpec*> out;
    for (const auto& arg : spec.args) {
      if (arg.is_positional()) out.push_back(&arg);
    }
    return out;
  }

  std::optional<ParseOutcome> command_or_positional(const std::string& word) {
    Level& level = current();
    bool subcommands_open = !level.spec->subcommands.empty() &&
                            !(level.spec->args_exclude_subcommands && level.any_arg) && level.next_positional == 0;
    if (subcommands_open) {
      if (word == "help") return help_subcommand();
      if (const CommandSpec* sub = level.spec->find_subcommand(word)) {
        Matches& child = level.matches->set_subcommand(sub->name, sub);
        levels_.push_back(Level{sub, &child});
        return std::nullopt;
      }
    }
    free_word(word);
    return std::nullopt;
  }

  void free_word(const std::string& word) {
    Level& level = current();
    auto slots = positionals(*level.spec);
    if (level.next_positional >= slots.size()) {
      if (!level.spec->subcommands.empty() && slots.empty()) {
        throw UsageError{fmt::format("unrecognized subcommand '{}'", styled_invalid(word))};
      }
      throw UsageError{fmt::format("unexpected argument '{}' found", styled_invalid(word))};
    }
    const ArgSpec& arg = *slots[level.next_positional];
    auto& match = level.matches->args()[arg.id];
    if (match.occurrences == 0) match.occurrences = 1;
    level.any_arg = true;
    add_value(arg, match, word);
    if (arg.kind == ArgKind::positional) ++level.next_positional;
  }

  std::optional<ParseOutcome> help_subcommand() {
    CommandPath target = path();
    for (std::size_t i = pos_ + 1; i < words_.size(); ++i) {
      const CommandSpec* sub = target.back()->find_subcommand(words_[i]);
      if (!sub) {
        throw UsageError{fmt::format("unrecognized subcommand '{}'", styled_invalid(words_[i]))};
      }
      target.push_back(sub);
    }
    return help(target, true);
  }

  // One value per global id along the path: the deepest given one wins and is seen at every node.
  void propagate_globals() {
    const CommandSpec& root = *levels_.front().spec;
    for (const auto& arg : root.args) {
      if (!arg.global) continue;
      const ArgMatch* winner = nullptr;
      for (auto& level : levels_) {
        // A subcommand's own argument with a global id shares the global's value.
        if (!level.spec->find_arg(arg.id)) continue;
        if (level.matches->given(arg.id)) winner = &level.matches->args()[arg.id];
      }
      if (!winner) continue;
      ArgMatch copy = *winner;
      for (auto& level : levels_) {
        if (level.spec->find_arg(arg.id)) level.matches->args()[arg.id] = copy;
      }
    }
  }

  // A positional given together with the option it conflicts with gives its word to the next
  // positional when that one is required and still empty: `into --id <ID> <MESSAGE>` names the target by identifier and keeps the message.
  void yield_positionals(Level& level) {
    auto slots = positionals(*level.spec);
    auto& args = level.matches->args();
    for (std::size_t i = 0; i + 1 < slots.size(); ++i) {
      const ArgSpec& here = *slots[i];
      const ArgSpec& next = *slots[i + 1];
      bool displaced = std::ranges::any_of(level.spec->args, [&](const ArgSpec& other) {
        bool paired = std::ranges::find(here.conflicts, other.id) != here.conflicts.end() ||
                      std::ranges::find(other.conflicts, here.id) != other.conflicts.end();
        return paired && level.matches->given(other.id);
      });
      // Only a required next positional takes the word; an optional one would hide a real conflict.
      if (!displaced || !next.required || !level.matches->given(here.id) || level.matches->given(next.id)) continue;
      args[next.id] = std::move(args[here.id]);
      args.erase(here.id);
    }
  }

  void fill_defaults(Level& level) {
    for (const auto& arg : level.spec->args) {
      auto& args = level.matches->args();
      if (args.contains(arg.id)) continue;
      if (arg.kind == ArgKind::flag) {
        args[arg.id].values.emplace_back(false);
      } else if (arg.has_default) {
        auto& match = args[arg.id];
        add_value(arg, match, arg.default_value);
      }
    }
  }

  std::string display_of(const CommandSpec& spec, std::string_view id) const {
    const ArgSpec* arg = spec.find_arg(id);
    return arg ? arg_display(*arg) : std::string(id);
  }

  std::optional<ParseOutcome> validate(std::size_t index) {
    Level& level = levels_[index];
    const CommandSpec& spec = *level.spec;
    const Matches& m = *level.matches;
    bool has_sub = m.subcommand() != nullptr;
    bool last = index + 1 == levels_.size();

    if (last && !level.any_word && spec.help_on_empty && (spec.subcommand_required || has_required(spec))) {
      CommandPath target = path();
      target.resize(index + 1);
      return help(target, false, true, 2);
    }
    for (const auto& arg : spec.args) {
      if (!m.given(arg.id)) continue;
      for (const auto& other : arg.conflicts) {
        if (m.given(other)) throw conflict(spec, arg.id, other);
      }
      for (const auto& other : spec.args) {
        if (m.given(other.id) && std::ranges::find(other.conflicts, arg.id) != other.conflicts.end()) {
          throw conflict(spec, arg.id, other.id);
        }
      }
      for (const auto& needed : arg.requires_ids) {
        if (!m.given(needed)) {
          throw UsageError{fmt::format("the following required arguments were not provided:\n  {}",
                                       styled_valid(display_of(spec, needed)))};
        }
      }
    }
    bool lifted = has_sub && spec.subcommand_lifts_requirements;
    std::vector<std::string> missing;
    for (const auto& arg : spec.args) {
      if (arg.required && !lifted && !m.given(arg.id)) missing.push_back(arg_display(arg));
    }
    for (const auto& group : spec.groups) {
      std::vector<std::string> given;
      for (const auto& id : group.members) {
        if (m.given(id)) given.push_back(id);
      }
      if (!group.multiple && given.size() > 1) throw conflict(spec, given[0], given[1]);
      if (group.required && !lifted && given.empty()) {
        std::string alternatives;
        for (const auto& id : group.members) alternatives += (alternatives.empty() ? "" : "|") + display_of(spec, id);
        missing.push_back("<" + alternatives + ">");
      }
    }
    if (!missing.empty()) {
      std::string lines;
      for (const auto& text : missing) lines += "\n  " + styled_valid(text);
      throw UsageError{"the following required arguments were not provided:" + lines};
    }
    if (last && spec.subcommand_required && !has_sub) {
      std::string names;
      for (const auto& sub : spec.subcommands) {
        if (!sub.hidden) names += (names.empty() ? "" : ", ") + styled_valid(sub.name);
      }
      std::string full;
      for (const auto* node : path()) full += (full.empty() ? "" : " ") + node->name;
      throw UsageError{fmt::format("'{}' requires a subcommand but one was not provided\n  [subcommands: {}]",
                                   styled_invalid(full), names)};
    }
    return std::nullopt;
  }

  bool has_required(const CommandSpec& spec) const {
    return std::ranges::any_of(spec.args, [](const ArgSpec& a) { return a.required; }) ||
           std::ranges::any_of(spec.groups, [](const GroupSpec& g) { return g.required; });
  }

  UsageError conflict(const CommandSpec& spec, std::string_view a, std::string_view b) const {
    return UsageError{fmt::format("the argument '{}' cannot be used with '{}'", styled_invalid(display_of(spec, a)),
                                  styled_valid(display_of(spec, b)))};
  }

  static std::string styled_invalid(const std::string& text) { return "\x1b[1;31m" + text + "\x1b[0m"; }
  static std::string styled_valid(const std::string& text) { return "\x1b[1;4;32m" + text + "\x1b[0m"; }
  static std::string styled_literal(const std::string& text) { return "\x1b[32m" + text + "\x1b[0m"; }

  std::span<const std::string> words_;
  std::size_t pos_ = 0;
  std::unique_ptr<Matches> root_matches_;
  std::vector<Level> levels_;
};

}  // namespace

ParseOutcome match_command_line(const CommandSpec& root, std::span<const std::string> words) {
  return Matcher(root, words).run();
}

}  // namespace murv::client

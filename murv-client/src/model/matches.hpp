#pragma once

// What the matcher found on the command line: per node of the chosen path, the values by argument id
// and the chosen subcommand. Readers take values out by id and type; asking for an id or type the
// grammar does not declare is a defect and stops the process.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "murv-client/src/model/value.hpp"

namespace murv::client {

struct ArgMatch {
  std::vector<Value> values;
  int occurrences = 0;  // 0: filled from a default
};

class Matches {
 public:
  explicit Matches(const CommandSpec* spec = nullptr) : spec_(spec) {}

  const CommandSpec* spec() const { return spec_; }
  std::map<std::string, ArgMatch, std::less<>>& args() { return args_; }
  const std::map<std::string, ArgMatch, std::less<>>& args() const { return args_; }

  bool given(std::string_view id) const;  // on the command line
  bool contains(std::string_view id) const;

  bool flag(std::string_view id) const;
  std::optional<std::string> text(std::string_view id) const;
  std::optional<bool> boolean(std::string_view id) const;
  std::optional<std::uint32_t> u32(std::string_view id) const;
  std::optional<std::uint64_t> u64(std::string_view id) const;
  std::vector<std::string> texts(std::string_view id) const;
  // None when the id holds no values at all (an optional list that was not given).
  std::optional<std::vector<std::string>> optional_texts(std::string_view id) const;

  const std::string& subcommand_name() const { return subcommand_name_; }
  const Matches* subcommand() const { return subcommand_.get(); }
  Matches* subcommand() { return subcommand_.get(); }
  Matches& set_subcommand(std::string name, const CommandSpec* spec);

 private:
  const ArgSpec& declared(std::string_view id) const;
  const Value* single(std::string_view id) const;

  const CommandSpec* spec_;
  std::map<std::string, ArgMatch, std::less<>> args_;
  std::string subcommand_name_;
  std::unique_ptr<Matches> subcommand_;
};

// The command path names from the root down to the deepest chosen node ("murv", "branch", "merge").
std::vector<std::string> command_path(const Matches& root);

}  // namespace murv::client

#include "murv-client/src/model/matches.hpp"

#include <cstdio>
#include <cstdlib>

namespace murv::client {

namespace {

[[noreturn]] void mismatch(std::string_view id, std::string_view why) {
  std::fprintf(stderr, "Mismatch between definition and access of `%.*s`. %.*s\n", static_cast<int>(id.size()),
               id.data(), static_cast<int>(why.size()), why.data());
  std::abort();
}

template <typename T>
std::optional<T> typed(const Value* value, std::string_view id) {
  if (!value) return std::nullopt;
  if (const T* v = std::get_if<T>(value)) return *v;
  mismatch(id, "Could not downcast to the requested type");
}

}  // namespace

const ArgSpec& Matches::declared(std::string_view id) const {
  const ArgSpec* arg = spec_ ? spec_->find_arg(id) : nullptr;
  if (!arg) mismatch(id, "Argument not defined");
  return *arg;
}

const Value* Matches::single(std::string_view id) const {
  declared(id);
  auto it = args_.find(id);
  if (it == args_.end() || it->second.values.empty()) return nullptr;
  return &it->second.values.front();
}

bool Matches::given(std::string_view id) const {
  auto it = args_.find(id);
  return it != args_.end() && it->second.occurrences > 0;
}

bool Matches::contains(std::string_view id) const { return args_.contains(id); }

bool Matches::flag(std::string_view id) const { return typed<bool>(single(id), id).value_or(false); }
std::optional<std::string> Matches::text(std::string_view id) const { return typed<std::string>(single(id), id); }
std::optional<bool> Matches::boolean(std::string_view id) const { return typed<bool>(single(id), id); }
std::optional<std::uint32_t> Matches::u32(std::string_view id) const { return typed<std::uint32_t>(single(id), id); }
std::optional<std::uint64_t> Matches::u64(std::string_view id) const { return typed<std::uint64_t>(single(id), id); }

std::vector<std::string> Matches::texts(std::string_view id) const {
  return optional_texts(id).value_or(std::vector<std::string>{});
}

std::optional<std::vector<std::string>> Matches::optional_texts(std::string_view id) const {
  declared(id);
  auto it = args_.find(id);
  if (it == args_.end() || it->second.occurrences == 0) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& v : it->second.values) {
    const auto* s = std::get_if<std::string>(&v);
    if (!s) mismatch(id, "Could not downcast to the requested type");
    out.push_back(*s);
  }
  return out;
}

Matches& Matches::set_subcommand(std::string name, const CommandSpec* spec) {
  subcommand_name_ = std::move(name);
  subcommand_ = std::make_unique<Matches>(spec);
  return *subcommand_;
}

std::vector<std::string> command_path(const Matches& root) {
  std::vector<std::string> path{root.spec() ? root.spec()->name : "murv"};
  for (const Matches* m = &root; m->subcommand(); m = m->subcommand()) {
    path.push_back(m->subcommand()->spec()->name);
  }
  return path;
}

}  // namespace murv::client

#include "murv-error-set/src/traced/location.hpp"

#include <algorithm>

#include "murv-error-set/src/text/debug_writer.hpp"

namespace murv::error_set {

namespace {

// The repository root as this file was compiled, so that recorded positions
// read "murv-base/src/..." whatever folder the tree was built in.
constexpr std::string_view this_file = __FILE__;
constexpr std::string_view own_suffix = "murv-error-set/src/traced/location.cpp";

constexpr std::string_view repository_root() {
  if (this_file.size() >= own_suffix.size() &&
      this_file.substr(this_file.size() - own_suffix.size()) == own_suffix) {
    return this_file.substr(0, this_file.size() - own_suffix.size());
  }
  return {};
}

std::string_view relative_file(const char* file) {
  std::string_view path = file;
  constexpr std::string_view root = repository_root();
  if (!root.empty() && path.starts_with(root)) path.remove_prefix(root.size());
  return path;
}

}  // namespace

Location Location::at(const std::source_location& where, SharedText context) {
  return Location{relative_file(where.file_name()), where.line(), where.column(), std::move(context)};
}

void Location::write_debug(DebugWriter& w) const {
  w.debug_struct("Location")
      .field("file", [&] { w.write_quoted(file); })
      .field("line", [&] { w.write_uint(line); })
      .field("column", [&] { w.write_uint(column); })
      .field("context", [&] { w.debug_optional(context.has_value(), [&] { w.write_quoted(context.view()); }); })
      .finish();
}

Trace Trace::fresh() {
  Trace trace;
  trace.locations.reserve(initial_room);
  return trace;
}

Trace Trace::starting_at(Location first) {
  Trace trace = fresh();
  trace.locations.push_back(std::move(first));
  return trace;
}

void Trace::write_debug(DebugWriter& w) const {
  w.debug_struct("Trace")
      .field("locations", [&] {
        w.debug_list(locations.size(), [&](std::size_t i) { locations[i].write_debug(w); });
      })
      .field("overflow", [&] { w.write_bool(overflow); })
      .finish();
}

void push_location(Trace& trace, Location frame) {
  auto& list = trace.locations;
  if (list.size() >= Trace::max_frames) {
    list.erase(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(list.size() - Trace::max_frames + 1));
    trace.overflow = true;
  }
  if (list.capacity() == list.size()) {
    list.reserve(std::max<std::size_t>({list.capacity() * 2, list.capacity() + 1, 4}));
  }
  list.push_back(std::move(frame));
}

const SharedText* newest_context(const Trace& trace) noexcept {
  for (auto it = trace.locations.rbegin(); it != trace.locations.rend(); ++it) {
    if (it->context.has_value()) return &it->context;
  }
  return nullptr;
}

}  // namespace murv::error_set

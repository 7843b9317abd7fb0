#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "murv-error-set/src/traced/error_object.hpp"
#include "murv-error-set/src/traced/internal.hpp"
#include "murv-error-set/src/traced/traced.hpp"

namespace murv::error_set {

// An error taken out of its set: its trace and its value, boxed. It goes to one
// rebuild, and into the Internal variant when the target set lacks the kind.
struct ErasedError {
  Trace trace;
  BoxedError error;
};

// Gives two sets with the same kinds in the same order distinct types:
// ErrorSet<SetName<struct FilesystemTag>, NodeNotFound, ...>.
template <class Tag>
struct SetName {};

namespace detail {

struct ErrorSetMarker {};

template <class K, class... Ks>
inline constexpr bool one_of = (std::is_same_v<K, Ks> || ...);

template <class... Ks>
constexpr bool all_distinct() {
  if constexpr (sizeof...(Ks) == 0) {
    return true;
  } else {
    return []<class First, class... Rest>(std::type_identity<First>, std::type_identity<Rest>...) {
      return !one_of<First, Rest...> && all_distinct<Rest...>();
    }(std::type_identity<Ks>{}...);
  }
}

// Takes the shared cause for an Internal out of a box: the very cause of a
// boxed Internal, otherwise the boxed value itself becomes a new cause.
inline Cause cause_from_box(BoxedError&& box) {
  if (box->type_id() == type_id_of<Internal>()) {
    Cause cause = std::move(unbox<Internal>(*box).source);
    box.reset();
    return cause;
  }
  return Cause(std::move(box));
}

void write_internal_message(const Trace& trace, const Internal& internal, std::string& out);

// Every error set: the kinds in declaration order, then Internal.
template <class Self, class... Ks>
class ErrorSetBase : public ErrorSetMarker {
  static_assert(!one_of<Internal, Ks...>, "Internal is the implicit last variant of every set");
  static_assert(all_distinct<Ks...>(), "a kind occurs at most once in a set");

 public:
  using variant_type = std::variant<Traced<Ks>..., Traced<Internal>>;
  static constexpr std::size_t kind_count = sizeof...(Ks);
  static constexpr std::size_t internal_index = sizeof...(Ks);
  // Code of each variant's kind, by variant index; -1 for Internal.
  static constexpr std::array<std::int32_t, kind_count + 1> code_table{Ks::code..., Internal::code};
  static constexpr std::array<std::string_view, kind_count + 1> variant_names{Ks::name..., Internal::name};
  template <class K>
  static constexpr bool has_kind = one_of<K, Ks...>;

  template <class K>
    requires(one_of<K, Ks..., Internal>)
  ErrorSetBase(Traced<K> traced) : value_(std::in_place_type<Traced<K>>, std::move(traced)) {}

  std::size_t index() const noexcept { return value_.index(); }
  std::int32_t code() const noexcept { return code_table[index()]; }
  std::string_view variant_name() const noexcept { return variant_names[index()]; }
  bool is_internal() const noexcept { return index() == internal_index; }

  template <class K>
  bool holds() const noexcept {
    if constexpr (one_of<K, Ks..., Internal>) {
      return std::holds_alternative<Traced<K>>(value_);
    } else {
      return false;
    }
  }
  template <class K>
  const Traced<K>* get_if() const noexcept {
    if constexpr (one_of<K, Ks..., Internal>) {
      return std::get_if<Traced<K>>(&value_);
    } else {
      return nullptr;
    }
  }
  template <class K>
  Traced<K>* get_if() noexcept {
    if constexpr (one_of<K, Ks..., Internal>) {
      return std::get_if<Traced<K>>(&value_);
    } else {
      return nullptr;
    }
  }
  const Internal* internal() const noexcept {
    auto* traced = get_if<Internal>();
    return traced ? &traced->inner : nullptr;
  }

  const Trace& trace() const noexcept {
    return std::visit([](const auto& t) -> const Trace& { return t.trace; }, value_);
  }
  Trace& trace() noexcept {
    return std::visit([](auto& t) -> Trace& { return t.trace; }, value_);
  }
  // Appends a frame to the held variant's trace (bounded, see push_location).
  void push_trace_frame(Location frame) { push_location(trace(), std::move(frame)); }

  const variant_type& variant() const noexcept { return value_; }
  template <class F>
  decltype(auto) visit(F&& f) const {
    return std::visit(std::forward<F>(f), value_);
  }

  // The user message: the kind's message; for Internal the newest context
  // message, ": " and the cause's message (or the cause's message alone).
  void write_message(std::string& out) const {
    std::visit(
        [&](const auto& t) {
          using K = std::remove_cvref_t<decltype(t.inner)>;
          if constexpr (std::is_same_v<K, Internal>) {
            write_internal_message(t.trace, t.inner, out);
          } else {
            t.inner.write_message(out);
          }
        },
        value_);
  }
  // Variant(Traced { inner: .., trace: .. })
  void write_debug(DebugWriter& w) const {
    std::visit([&](const auto& t) { w.debug_tuple(variant_name(), [&] { t.write_debug(w); }); }, value_);
  }
  const ErrorObject* cause() const noexcept {
    const Internal* in = internal();
    return in ? in->source.get() : nullptr;
  }
  std::string message() const {
    std::string out;
    write_message(out);
    return out;
  }
  std::string debug_text(bool pretty = false) const {
    std::string out;
    DebugWriter w(out, pretty);
    write_debug(w);
    return out;
  }

  // Takes the value apart; an Internal is boxed as itself, its cause moved.
  ErasedError erase() && {
    return std::visit(
        [](auto& t) { return ErasedError{std::move(t.trace), box_error(std::move(t.inner))}; }, value_);
  }

  // The boxed kind back as this set's variant, trace unchanged; the erased
  // error handed back untouched when the set lacks the kind (always for Internal).
  static std::expected<Self, ErasedError> rebuild_error_set(ErasedError&& erased) {
    if constexpr (sizeof...(Ks) == 0) {
      return std::unexpected(std::move(erased));
    } else {
      const TypeId id = erased.error->type_id();
      return rebuild_as<Ks...>(std::move(erased), id);
    }
  }

  // The Internal variant holding the erased error's trace unchanged.
  static Self convert_boxed_error(ErasedError&& erased) {
    return Self(Traced<Internal>{Internal{cause_from_box(std::move(erased.error))}, std::move(erased.trace)});
  }

  // Rebuild, or fall back to Internal.
  static Self from_erased(ErasedError&& erased) {
    auto rebuilt = rebuild_error_set(std::move(erased));
    if (rebuilt) return std::move(*rebuilt);
    return convert_boxed_error(std::move(rebuilt.error()));
  }

 private:
  // Compares with each kind in declaration order.
  template <class K, class... Rest>
  static std::expected<Self, ErasedError> rebuild_as(ErasedError&& erased, TypeId id) {
    if (id == type_id_of<K>()) {
      K value = std::move(unbox<K>(*erased.error));
      erased.error.reset();
      return Self(Traced<K>{std::move(value), std::move(erased.trace)});
    }
    if constexpr (sizeof...(Rest) > 0) {
      return rebuild_as<Rest...>(std::move(erased), id);
    } else {
      return std::unexpected(std::move(erased));
    }
  }

  variant_type value_;
};

}  // namespace detail

// An error set over the given kinds, with Internal as the implicit last variant.
template <class... Ks>
class ErrorSet : public detail::ErrorSetBase<ErrorSet<Ks...>, Ks...> {
  using Base = detail::ErrorSetBase<ErrorSet<Ks...>, Ks...>;

 public:
  using Base::Base;
};

template <class Tag, class... Ks>
class ErrorSet<SetName<Tag>, Ks...> : public detail::ErrorSetBase<ErrorSet<SetName<Tag>, Ks...>, Ks...> {
  using Base = detail::ErrorSetBase<ErrorSet<SetName<Tag>, Ks...>, Ks...>;

 public:
  using Base::Base;
};

template <class T>
concept ErrorSetType = std::is_base_of_v<detail::ErrorSetMarker, T>;

// A set whose only variant is Internal.
using InternalError = ErrorSet<>;

template <class T, class E>
using Result = std::expected<T, E>;

template <ErrorSetType S>
ErasedError erase_error_set(S&& value) {
  return std::move(value).erase();
}

template <ErrorSetType S>
void push_trace_frame(S& value, Location frame) {
  value.push_trace_frame(std::move(frame));
}

// The user message of a set value, and its debug text.
template <ErrorSetType S>
void fmt_error_set(const S& value, std::string& out) {
  value.write_message(out);
}
template <ErrorSetType S>
void fmt_error_set_debug(const S& value, DebugWriter& w) {
  value.write_debug(w);
}

}  // namespace murv::error_set

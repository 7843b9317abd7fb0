#pragma once

#include <fmt/core.h>

#include <concepts>
#include <expected>
#include <optional>
#include <source_location>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include "murv-error-set/src/kinds/kinds.hpp"
#include "murv-error-set/src/sets/error_set.hpp"
#include "murv-error-set/src/traced/internal.hpp"

// Failure paths stay out of line so that the success path of a caller inlines.
#define MURV_ERROR_SET_COLD [[gnu::cold, gnu::noinline]]

namespace murv::error_set {

// A context message formatted only when a failure passes:
//   forward<MySet>(std::move(r), context_fmt("Invalid path {}", path))
// It holds references to its arguments: use it within the call expression.
template <class... Args>
class FormattedContext {
 public:
  FormattedContext(std::string_view format, const Args&... args) : format_(format), args_(args...) {}
  std::string render() const {
    return std::apply([&](const Args&... a) { return fmt::vformat(format_, fmt::make_format_args(a...)); }, args_);
  }

 private:
  std::string_view format_;
  std::tuple<const Args&...> args_;
};

template <class... Args>
FormattedContext<std::remove_cvref_t<Args>...> context_fmt(fmt::format_string<Args...> format, Args&&... args) {
  const fmt::string_view text = format;
  return FormattedContext<std::remove_cvref_t<Args>...>(std::string_view(text.data(), text.size()), args...);
}

namespace detail {

template <class T>
struct is_formatted_context : std::false_type {};
template <class... Args>
struct is_formatted_context<FormattedContext<Args...>> : std::true_type {};

template <class C>
SharedText context_text(const C& context) {
  if constexpr (is_formatted_context<C>::value) {
    return SharedText::copy_of(context.render());
  } else {
    static_assert(std::is_convertible_v<const C&, std::string_view>, "a context is a text or context_fmt(...)");
    return SharedText::copy_of(std::string_view(context));
  }
}

template <class E>
ErasedError erase_any(E&& error) {
  using D = std::remove_cvref_t<E>;
  if constexpr (ErrorSetType<D>) {
    return std::move(error).erase();
  } else {
    // A foreign error starts a trace of its own at this step.
    return ErasedError{Trace::fresh(), box_error(std::move(error))};
  }
}

}  // namespace detail

// A failure on its way into the caller's error set: converts into any set S
// (same kind when S has it, else Internal), as S, std::unexpected<S> or
// Result<T, S>. Made by the call-site step and by MURV_TRY.
class Failure {
 public:
  explicit Failure(ErasedError erased) : erased_(std::move(erased)) {}

  template <ErrorSetType S>
  MURV_ERROR_SET_COLD S into() && {
    return S::from_erased(std::move(erased_));
  }
  template <ErrorSetType S>
  operator S() && {
    return std::move(*this).template into<S>();
  }
  template <ErrorSetType S>
  operator std::unexpected<S>() && {
    return std::unexpected<S>(std::move(*this).template into<S>());
  }
  template <class T, ErrorSetType S>
  MURV_ERROR_SET_COLD operator std::expected<T, S>() && {
    return std::expected<T, S>(std::unexpect, std::move(*this).template into<S>());
  }

  ErasedError& erased() noexcept { return erased_; }

 private:
  ErasedError erased_;
};

// A new error of one kind, not yet placed in a set: converts into any set that
// has the kind (checked at compile time). Made by fail().
template <class K>
class PendingError {
 public:
  explicit PendingError(Traced<K> traced) : traced_(std::move(traced)) {}

  template <ErrorSetType S>
    requires(S::template has_kind<K> || std::is_same_v<K, Internal>)
  MURV_ERROR_SET_COLD operator S() && {
    return S(std::move(traced_));
  }
  template <ErrorSetType S>
    requires(S::template has_kind<K> || std::is_same_v<K, Internal>)
  MURV_ERROR_SET_COLD operator std::unexpected<S>() && {
    return std::unexpected<S>(S(std::move(traced_)));
  }
  template <class T, ErrorSetType S>
    requires(S::template has_kind<K> || std::is_same_v<K, Internal>)
  MURV_ERROR_SET_COLD operator std::expected<T, S>() && {
    return std::expected<T, S>(std::unexpect, S(std::move(traced_)));
  }

  Traced<K>& traced() noexcept { return traced_; }

 private:
  Traced<K> traced_;
};

// ---- Making errors where they arise --------------------------------------

// The set's variant of `kind`, traced at the caller's position.
template <ErrorSetType S, class K>
MURV_ERROR_SET_COLD S make_error(K&& kind, std::source_location where = std::source_location::current()) {
  return S(new_traced_error(std::forward<K>(kind), where));
}

// `return fail(NotFound{});` in a function returning Result<T, S>.
template <class K>
MURV_ERROR_SET_COLD PendingError<std::remove_cvref_t<K>> fail(K&& kind, std::source_location where = std::source_location::current()) {
  return PendingError<std::remove_cvref_t<K>>(new_traced_error(std::forward<K>(kind), where));
}

// Internal from a borrowed message (copied once); no context.
template <ErrorSetType S>
MURV_ERROR_SET_COLD S internal_error_from_text(std::string_view text, std::source_location where = std::source_location::current()) {
  return S(Traced<Internal>{Internal{shared_error_from_str(text)}, Trace::starting_at(Location::at(where))});
}

// Internal from an owned message (taken over); no context.
template <ErrorSetType S>
MURV_ERROR_SET_COLD S new_internal_error(std::string text, std::source_location where = std::source_location::current()) {
  return S(Traced<Internal>{Internal{make_cause(StringError{std::move(text)})}, Trace::starting_at(Location::at(where))});
}

// Internal from a message, for any set: `return fail_text("bad header");`
MURV_ERROR_SET_COLD inline PendingError<Internal> fail_text(std::string_view text,
                                        std::source_location where = std::source_location::current()) {
  return PendingError<Internal>(
      Traced<Internal>{Internal{shared_error_from_str(text)}, Trace::starting_at(Location::at(where))});
}

// Internal whose cause is `error` (any error type, an OsError, a whole other
// set ...) and whose one frame carries `message` as its context.
template <ErrorSetType S, class E>
MURV_ERROR_SET_COLD S wrap_error_with_message(E&& error, std::string_view message,
                          std::source_location where = std::source_location::current()) {
  return S(Traced<Internal>{Internal{make_cause(std::forward<E>(error))},
                            Trace::starting_at(Location::at(where, SharedText::copy_of(message)))});
}

// A success passes untouched; a failure becomes wrap_error_with_message.
template <ErrorSetType S, class T, class E>
Result<T, S> wrap_result_with_message(std::expected<T, E>&& result, std::string_view message,
                                      std::source_location where = std::source_location::current()) {
  if (result.has_value()) [[likely]] {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return std::unexpected(wrap_error_with_message<S>(std::move(result).error(), message, where));
}

// ---- The call-site step ----------------------------------------------------

namespace detail {

template <class E, class... Ctx>
  requires(sizeof...(Ctx) <= 1)
MURV_ERROR_SET_COLD Failure forward_failure(E&& error, const std::source_location& where, const Ctx&... context) {
  ErasedError erased = erase_any(std::forward<E>(error));
  SharedText text;
  ((text = context_text(context)), ...);
  push_location(erased.trace, Location::at(where, std::move(text)));
  return Failure(std::move(erased));
}

// MURV_TRY with a template and arguments: formatted here, on failure only.
template <class E, class... Args>
  requires(sizeof...(Args) > 0)
MURV_ERROR_SET_COLD Failure forward_failure(E&& error, const std::source_location& where, fmt::format_string<Args...> format,
                        Args&&... args) {
  return forward_failure(std::forward<E>(error), where, fmt::format(format, std::forward<Args>(args)...));
}

template <class R>
auto take_value(R&& result) -> typename std::remove_cvref_t<R>::value_type {
  if constexpr (!std::is_void_v<typename std::remove_cvref_t<R>::value_type>) {
    return std::move(*result);
  }
}

}  // namespace detail

namespace detail {

template <ErrorSetType S, class T, class E, class... C>
Result<T, S> context_step(std::expected<T, E>&& result, const std::source_location& where, const C&... context) {
  if (result.has_value()) [[likely]] {
    if constexpr (std::is_void_v<T>) {
      return {};
    } else {
      return std::move(*result);
    }
  }
  return forward_failure(std::move(result).error(), where, context...);
}

}  // namespace detail

// The step every call site applies to a callee's result: a success passes
// unchanged (nothing allocated or formatted); a failure moves into set S (its
// kind kept when S has it, else Internal with the same shared cause) and its
// trace gains one frame with the call site's position and `context` (a text or
// context_fmt(...); without one the frame has no context).
template <ErrorSetType S, class T, class E, class C>
Result<T, S> forward(std::expected<T, E>&& result, const C& context,
                     std::source_location where = std::source_location::current()) {
  return detail::context_step<S>(std::move(result), where, context);
}
template <ErrorSetType S, class T, class E>
Result<T, S> forward(std::expected<T, E>&& result, std::source_location where = std::source_location::current()) {
  return detail::context_step<S>(std::move(result), where);
}

// The same step under the name most modules use.
template <ErrorSetType S, class T, class E, class C>
Result<T, S> add_error_context(std::expected<T, E>&& result, const C& context,
                               std::source_location where = std::source_location::current()) {
  return detail::context_step<S>(std::move(result), where, context);
}
template <ErrorSetType S, class T, class E>
Result<T, S> add_error_context(std::expected<T, E>&& result,
                               std::source_location where = std::source_location::current()) {
  return detail::context_step<S>(std::move(result), where);
}

// Optional lookup: a value is present on success and absent when the record
// does not exist (NotFound, AddressNotFound, BranchNotFound, RevisionNotFound).
// Every other failure (SlowDown, I/O trouble, corruption ...) is forwarded, so a
// caller never mistakes a failed read for a missing record.
template <ErrorSetType S, class T, class E, class C>
Result<std::optional<T>, S> forward_optional(std::expected<T, E>&& result, const C& context,
                                             std::source_location where = std::source_location::current()) {
  if (result.has_value()) [[likely]] return std::optional<T>(std::move(*result));
  ErasedError erased = detail::erase_any(std::move(result).error());
  const TypeId id = erased.error->type_id();
  if (id == type_id_of<NotFound>() || id == type_id_of<AddressNotFound>() || id == type_id_of<BranchNotFound>() ||
      id == type_id_of<RevisionNotFound>()) {
    return std::optional<T>();
  }
  push_location(erased.trace, Location::at(where, detail::context_text(context)));
  return std::unexpected(S::from_erased(std::move(erased)));
}

// A new error of kind K that continues the trace of `earlier` (copied, its
// context texts shared) with one frame for the caller and `message`; `earlier`
// is released.
template <class K, ErrorSetType E>
Traced<std::remove_cvref_t<K>> traced_from_error(K&& kind, E&& earlier, std::string_view message,
                                                 std::source_location where = std::source_location::current()) {
  Trace trace = earlier.trace();
  push_location(trace, Location::at(where, SharedText::copy_of(message)));
  { [[maybe_unused]] auto released = std::move(earlier); }
  return {std::forward<K>(kind), std::move(trace)};
}

}  // namespace murv::error_set

#define MURV_ERROR_SET_CONCAT_(a, b) a##b
#define MURV_ERROR_SET_CONCAT(a, b) MURV_ERROR_SET_CONCAT_(a, b)

// auto v = MURV_TRY(expr, "context");  /  MURV_TRY(expr, "context {}", arg);
// Evaluates expr (a std::expected); on failure returns it from the enclosing
// function converted into that function's error set, with one frame for this
// line and the context (formatted only on failure). Yields the success value.
#define MURV_TRY(expr, ...)                                                                              \
  ({                                                                                                     \
    auto&& murv_try_result_ = (expr);                                                                    \
    if (!murv_try_result_.has_value()) [[unlikely]]                                                      \
      return ::murv::error_set::detail::forward_failure(std::move(murv_try_result_).error(),             \
                                                        std::source_location::current() __VA_OPT__(, ) \
                                                            __VA_ARGS__);                                \
    ::murv::error_set::detail::take_value(std::move(murv_try_result_));                                  \
  })

#define MURV_CO_TRY_IMPL_(tmp, decl, expr, ...)                                                           \
  auto&& tmp = (expr);                                                                                   \
  if (!tmp.has_value()) [[unlikely]]                                                                     \
    co_return ::murv::error_set::detail::forward_failure(std::move(tmp).error(),                        \
                                                         std::source_location::current() __VA_OPT__(, ) \
                                                             __VA_ARGS__);                               \
  decl = ::murv::error_set::detail::take_value(std::move(tmp))

// In a coroutine returning awaitable<Result<T, S>>:
//   MURV_CO_TRY(auto v, co_await f(), "context");
// Two statements: the result, then `decl = value`. For a result without value
// use MURV_CO_TRY_VOID(co_await g(), "context").
#define MURV_CO_TRY(decl, expr, ...) \
  MURV_CO_TRY_IMPL_(MURV_ERROR_SET_CONCAT(murv_co_try_, __COUNTER__), decl, expr __VA_OPT__(, ) __VA_ARGS__)

#define MURV_CO_TRY_VOID_IMPL_(tmp, expr, ...)                                                           \
  auto&& tmp = (expr);                                                                                   \
  if (!tmp.has_value()) [[unlikely]]                                                                     \
  co_return ::murv::error_set::detail::forward_failure(std::move(tmp).error(),                          \
                                                       std::source_location::current() __VA_OPT__(, )   \
                                                           __VA_ARGS__)

#define MURV_CO_TRY_VOID(expr, ...) \
  MURV_CO_TRY_VOID_IMPL_(MURV_ERROR_SET_CONCAT(murv_co_try_, __COUNTER__), expr __VA_OPT__(, ) __VA_ARGS__)

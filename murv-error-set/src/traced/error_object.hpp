#pragma once

#include <fmt/core.h>

#include <concepts>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "murv-error-set/src/text/debug_writer.hpp"

namespace murv::error_set {

// A value unique to each error type, stable for the life of the process.
using TypeId = const void*;

namespace detail {
template <class T>
struct TypeTag {
  static constexpr char id = 0;
};
}  // namespace detail

template <class T>
constexpr TypeId type_id_of() noexcept {
  return &detail::TypeTag<std::remove_cvref_t<T>>::id;
}

// The polymorphic face of every error value: kinds, Internal, whole error sets
// and foreign errors (OS errors, parse errors ...) once they are boxed.
class ErrorObject {
 public:
  virtual ~ErrorObject() = default;
  virtual void write_debug(DebugWriter& w) const = 0;
  // The user message ("Display" text).
  virtual void write_message(std::string& out) const = 0;
  // The underlying error, if any.
  virtual const ErrorObject* cause() const noexcept = 0;
  virtual TypeId type_id() const noexcept = 0;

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
};

// A shared, immutable cause (the payload of Internal). Reference counts are atomic.
using Cause = std::shared_ptr<const ErrorObject>;
// An owned error of any type behind the error interface.
using BoxedError = std::unique_ptr<ErrorObject>;

// What a type must offer to be an error value. Kinds and the types of this
// library implement the members; a foreign type can do the same or specialise
// error_traits. A type that only has a fmt formatter is accepted too: its
// formatted text is its message and its debug text.
template <class T>
concept HasErrorMembers = requires(const T& v, std::string& s, DebugWriter& w) {
  v.write_message(s);
  v.write_debug(w);
};

template <class T>
struct error_traits {
  static void write_message(const T& v, std::string& out) {
    if constexpr (HasErrorMembers<T>) {
      v.write_message(out);
    } else {
      out += fmt_text(v);
    }
  }
  static void write_debug(const T& v, DebugWriter& w) {
    if constexpr (HasErrorMembers<T>) {
      v.write_debug(w);
    } else {
      w.write(fmt_text(v));
    }
  }
  static const ErrorObject* cause(const T& v) noexcept {
    if constexpr (requires { { v.cause() } -> std::convertible_to<const ErrorObject*>; }) {
      return v.cause();
    } else {
      return nullptr;
    }
  }

 private:
  template <class U>
  static std::string fmt_text(const U& v) {
    return fmt::format("{}", v);
  }
};

template <class T>
class ErrorBox final : public ErrorObject {
 public:
  explicit ErrorBox(T&& v) : value(std::move(v)) {}
  explicit ErrorBox(const T& v) : value(v) {}

  void write_debug(DebugWriter& w) const override { error_traits<T>::write_debug(value, w); }
  void write_message(std::string& out) const override { error_traits<T>::write_message(value, out); }
  const ErrorObject* cause() const noexcept override { return error_traits<T>::cause(value); }
  TypeId type_id() const noexcept override { return type_id_of<T>(); }

  T value;
};

template <class T>
BoxedError box_error(T&& value) {
  return std::make_unique<ErrorBox<std::remove_cvref_t<T>>>(std::forward<T>(value));
}

// Moves an owned error into a new shared cause.
template <class T>
Cause make_cause(T&& value) {
  return std::make_shared<const ErrorBox<std::remove_cvref_t<T>>>(std::forward<T>(value));
}

// The value inside a box whose type identity is T's.
template <class T>
T& unbox(ErrorObject& boxed) noexcept {
  return static_cast<ErrorBox<T>&>(boxed).value;
}
template <class T>
const T* boxed_as(const ErrorObject* boxed) noexcept {
  if (boxed == nullptr || boxed->type_id() != type_id_of<T>()) return nullptr;
  return &static_cast<const ErrorBox<T>*>(boxed)->value;
}

}  // namespace murv::error_set


#pragma once

// An executor adaptor that installs a task's context around every handler it runs. Each task
// runs on one of these (over its own strand), so MURV_CONTEXT follows the task across worker
// threads, including when another task resumes it inline.

#include <type_traits>
#include <utility>

#include <boost/asio/execution.hpp>
#include <boost/asio/prefer.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/require.hpp>

#include "murv-base/src/runtime/context.hpp"

namespace murv::base {

template <typename Inner>
class ContextExecutor {
 public:
  ContextExecutor(Inner inner, ContextHandle context) noexcept
      : inner_(std::move(inner)), context_(std::move(context)) {}

  const Inner& inner() const noexcept { return inner_; }
  const ContextHandle& context() const noexcept { return context_; }

  template <typename Property>
    requires boost::asio::can_query<const Inner&, const Property&>::value
  decltype(auto) query(const Property& property) const noexcept {
    return boost::asio::query(inner_, property);
  }

  template <typename Property>
    requires boost::asio::can_require<const Inner&, const Property&>::value
  auto require(const Property& property) const noexcept {
    using Next = std::decay_t<decltype(boost::asio::require(inner_, property))>;
    return ContextExecutor<Next>(boost::asio::require(inner_, property), context_);
  }

  template <typename Property>
    requires boost::asio::can_prefer<const Inner&, const Property&>::value
  auto prefer(const Property& property) const noexcept {
    using Next = std::decay_t<decltype(boost::asio::prefer(inner_, property))>;
    return ContextExecutor<Next>(boost::asio::prefer(inner_, property), context_);
  }

  template <typename Function>
  void execute(Function&& function) const {
    inner_.execute([context = context_, function = std::forward<Function>(function)]() mutable {
      ContextScope scope(context);
      std::move(function)();
    });
  }

  friend bool operator==(const ContextExecutor& a, const ContextExecutor& b) noexcept {
    return a.inner_ == b.inner_ && a.context_ == b.context_;
  }
  friend bool operator!=(const ContextExecutor& a, const ContextExecutor& b) noexcept {
    return !(a == b);
  }

 private:
  Inner inner_;
  ContextHandle context_;
};

}  // namespace murv::base

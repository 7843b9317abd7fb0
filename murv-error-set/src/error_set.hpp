#pragma once

// Errors are values: every module returns Result<T, ItsSet>, where a set is
//   using MyError = ErrorSet<SetName<struct MyErrorName>, NotFound, SlowDown>;
// (Internal is always the implicit last variant; shared sets in sets/named_sets.hpp).
// Where an error arises:
//   return fail(BranchNotFound{name});          // or make_error<S>(kind)
//   return fail_text("bad header");             // Internal from a message
//   return std::unexpected(wrap_error_with_message<S>(OsError::last(), "opening store"));
// At every call site whose callee has another set, forward it:
//   auto v = MURV_TRY(load(), "loading branch latest");        // plain functions
//   MURV_CO_TRY(auto v, co_await load_async(), "reading {}", path);   // coroutines
//   auto r = add_error_context<S>(load(), "loading branch latest");  // as a value (alias: forward)
// The macros need a declared Result return type. A kind the caller's set lacks
// becomes Internal. Texts: fmt "{}" is the user message, "{:?}"/"{:#?}" debug.

#include "murv-error-set/src/kinds/kinds.hpp"
#include "murv-error-set/src/sets/error_set.hpp"
#include "murv-error-set/src/sets/named_sets.hpp"
#include "murv-error-set/src/text/format.hpp"
#include "murv-error-set/src/traced/forward.hpp"
#include "murv-error-set/src/traced/internal.hpp"
#include "murv-error-set/src/traced/location.hpp"
#include "murv-error-set/src/traced/os_error.hpp"
#include "murv-error-set/src/traced/traced.hpp"

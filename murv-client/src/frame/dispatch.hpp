#pragma once

#include "murv-client/src/frame/global_options.hpp"
#include "murv-client/src/model/matches.hpp"

namespace murv::client {

// Runs the chosen command and returns its exit code: 0 success, 1 failure.
int dispatch_command(const Matches& root, const GlobalOptions& globals);

}  // namespace murv::client

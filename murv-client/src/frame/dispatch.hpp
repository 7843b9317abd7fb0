#pragma once

#include "murv-revision/src/interface/schema/records.hpp"
#include "murv-client/src/model/matches.hpp"

namespace murv::client {

// Runs the chosen command and returns its exit code: 0 success, 1 failure.
int dispatch_command(const Matches& root, const revision::interface::MurvGlobalArgs& globals);

}  // namespace murv::client

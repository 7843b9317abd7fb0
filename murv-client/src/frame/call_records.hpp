#pragma once

// The parsed command line in the shape the calls take.

#include "murv-client/src/frame/global_options.hpp"
#include "murv-revision/src/interface/record/engine.hpp"
#include "murv-revision/src/interface/schema/records.hpp"

namespace murv::client {

revision::interface::Owned<revision::interface::MurvGlobalArgs> to_global_args(const GlobalOptions& options);

}  // namespace murv::client

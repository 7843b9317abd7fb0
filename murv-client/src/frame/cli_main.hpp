#pragma once

namespace murv::client {

// The body of the `murv` executable; returns the process exit code.
int cli_main(int argc, char** argv);

}  // namespace murv::client

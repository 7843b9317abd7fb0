#include "murv-client/src/frame/cli_main.hpp"

int main(int argc, char** argv) { return murv::client::cli_main(argc, argv); }

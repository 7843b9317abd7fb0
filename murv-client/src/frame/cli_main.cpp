#include "murv-client/src/frame/cli_main.hpp"

#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "murv-base/src/log/logging.hpp"
#include "murv-client/src/console/console.hpp"
#include "murv-client/src/frame/call_records.hpp"
#include "murv-client/src/frame/cli_config.hpp"
#include "murv-client/src/frame/dispatch.hpp"
#include "murv-client/src/frame/global_options.hpp"
#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/model/help.hpp"
#include "murv-client/src/model/markdown.hpp"
#include "murv-client/src/model/parser.hpp"

namespace murv::client {

namespace {

std::string current_directory() {
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  return ec ? std::string() : cwd.string();
}

// Help and version on standard output, usage errors on standard error; none goes through a pager.
int report_parse_outcome(const ParseOutcome& outcome) {
  auto& writer = outcome.to_stderr ? ConsoleWriter::err() : ConsoleWriter::out();
  (void)writer.write_direct(outcome.text);
  return outcome.exit_code;
}

}  // namespace

int cli_main(int argc, char** argv) {
  // A reader that went away (a pager left early, `| head`) makes writes fail instead of killing us.
  std::signal(SIGPIPE, SIG_IGN);
  auto started = std::chrono::steady_clock::now();

  std::vector<std::string> words(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Kept for the whole process: tearing the tree down at exit would cost more than the help it prints.
  static const CommandSpec& root = *new CommandSpec(build_cli_command());
  ParseOutcome outcome = match_command_line(root, words);
  if (outcome.kind != ParseOutcome::Kind::matched) return report_parse_outcome(outcome);
  const Matches& matches = *outcome.matches;

  if (matches.flag("markdown_help")) {
    (void)ConsoleWriter::out().write_direct(render_markdown_help(root) + "\n");
    return 0;
  }
  if (!matches.subcommand()) {
    (void)ConsoleWriter::out().write_direct(render_help({&root}, false));
    return 2;
  }

  std::uint32_t level = 3;
  if (auto text = matches.text("level")) {
    auto parsed = parse_log_level(*text);
    if (!parsed) {
      (void)ConsoleWriter::err().write(fmt::format(
          "Error: Log level '{}' is not valid. Choose one of [trace, debug, info, warn, error].\n", *text));
      return 1;
    }
    level = *parsed;
  }
  bool debug = matches.flag("debug");
  if (debug) level = 2;

  bool json = matches.flag("json");
  std::string pager = read_pager_setting();
  if (json || matches.flag("no_pager")) pager.clear();
  if (!set_cli_config(CliConfig{pager, level, json, debug, matches.flag("non_interactive")})) {
    (void)ConsoleWriter::err().write("Error while initializing cli config: config has already been initialized\n");
  }
  base::init_logging(base::LogSettings{.log_to_file = true, .file_path = {}, .file_prefix = {}, .level = level, .max_files = 7});

  auto globals = to_global_args(read_global_options(matches, current_directory()));
  int code = dispatch_command(matches, globals.get());

  if (matches.flag("time")) {
    std::chrono::duration<float> elapsed = std::chrono::steady_clock::now() - started;
    (void)ConsoleWriter::out().write(fmt::format("Executed in {:.2f}s\n", std::max(0.0f, elapsed.count())));
  }
  return code;
}

}  // namespace murv::client

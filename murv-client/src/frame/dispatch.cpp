#include "murv-client/src/frame/dispatch.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include <fmt/format.h>

#include "murv-base/src/log/logging.hpp"
#include "murv-client/src/console/console.hpp"
#include "murv-client/src/console/style.hpp"
#include "murv-client/src/frame/cli_config.hpp"
#include "murv-client/src/frame/event_output.hpp"
#include "murv-client/src/grammar/grammar.hpp"
#include "murv-client/src/model/completions.hpp"
#include "murv-error-set/src/kinds/kinds.hpp"

namespace murv::client {

namespace {

int write_completion_file(const std::filesystem::path& folder, Shell shell, const std::string& script) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  std::filesystem::path file = folder / completion_file_name(shell);
  std::expected<void, std::string> written = std::unexpected(ec.message());
  if (!ec) {
    int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    written = fd < 0 ? std::unexpected(std::string(std::strerror(errno))) : write_all(fd, script);
    if (fd >= 0 && ::close(fd) != 0 && written) written = std::unexpected(std::string(std::strerror(errno)));
  }
  if (!written) {
    (void)ConsoleWriter::err().write(fmt::format("error: cannot write completion script {}: {}\n", file.string(), written.error()));
    return 1;
  }
  return 0;
}

int run_completions(const Matches& command) {
  auto shell = shell_from_name(command.text("shell").value_or(""));
  std::string script = generate_completions(*shell, build_cli_command());
  if (auto path = command.text("path")) return write_completion_file(*path, *shell, script);
  auto pager = start_pager(cli_config().pager);
  (void)ConsoleWriter::out().write(script);
  return 0;
}

int run_logfile_info() {
  std::string folder;
  auto settings = base::logging_settings();
  if (settings && settings->file_path && !settings->file_path->empty()) {
    std::error_code ec;
    auto canonical = std::filesystem::canonical(*settings->file_path, ec);
    folder = ec ? *settings->file_path : canonical.string();
  } else {
    folder = base::default_log_folder();
  }
  (void)ConsoleWriter::out().write(fmt::format("{}Location:{} {}\n", style::cyan, style::reset, folder));
  return 0;
}

}  // namespace

int dispatch_command(const Matches& root, const revision::interface::MurvGlobalArgs& globals) {
  (void)globals;
  const Matches* command = root.subcommand();
  const std::string& name = root.subcommand_name();
  if (name == "completions") return run_completions(*command);
  if (name == "logfile") return run_logfile_info();
  // Every other command parses fully but its handler is not part of this build yet.
  std::string path;
  for (const auto& part : command_path(root)) path += (path.empty() ? "" : " ") + part;
  error_set::NotSupported error{fmt::format("`{}` is not available yet", path)};
  std::string message;
  error.write_message(message);
  report_call_failure(error_set::NotSupported::code, message);
  return 1;
}

}  // namespace murv::client

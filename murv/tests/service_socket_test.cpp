#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstring>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "murv-base/tests/scoped_env.hpp"
#include "murv-base/tests/temp_folder.hpp"
#include "murv/src/platform/detached_process.hpp"
#include "murv/src/platform/runtime_folder.hpp"
#include "murv/src/service/service_socket.hpp"

namespace murv::api {
namespace {

using base::testing::ScopedEnv;
using base::testing::TempFolder;
using base::testing::read_file;
using base::testing::write_file;

constexpr uid_t nobody = 65534;

struct RuntimeCase {
  const char* name;
  mode_t runtime_mode;       // 0: XDG_RUNTIME_DIR unset
  mode_t fallback_mode;      // 0: no fallback folder beforehand
  bool fallback_is_link;
  bool expect_runtime;       // the runtime folder itself is chosen
  bool expect_error;
};

class RuntimeFolderTest : public ::testing::TestWithParam<RuntimeCase> {};

TEST_P(RuntimeFolderTest, ChoosesOnlyPrivateFoldersOfThisUser) {
  const RuntimeCase& c = GetParam();
  TempFolder temp;
  auto runtime = temp / "runtime";
  auto tmp = temp / "tmp";
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(tmp);
  ::chmod(runtime.c_str(), c.runtime_mode ? c.runtime_mode : 0700);
  auto fallback = tmp / ("murv-" + std::to_string(::geteuid()));
  if (c.fallback_is_link) {
    auto elsewhere = temp / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    ::chmod(elsewhere.c_str(), 0700);
    std::filesystem::create_directory_symlink(elsewhere, fallback);
  } else if (c.fallback_mode) {
    std::filesystem::create_directories(fallback);
    ::chmod(fallback.c_str(), c.fallback_mode);
  }
  ScopedEnv runtime_env("XDG_RUNTIME_DIR", c.runtime_mode ? runtime.c_str() : nullptr);
  ScopedEnv tmp_env("TMPDIR", tmp.c_str());

  auto chosen = platform::runtime_folder();
  if (c.expect_error) {
    EXPECT_FALSE(chosen.has_value());
    return;
  }
  ASSERT_TRUE(chosen.has_value()) << chosen.error();
  EXPECT_EQ(*chosen, c.expect_runtime ? runtime : fallback);
  struct stat info {};
  ASSERT_EQ(::lstat(chosen->c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeFolderTest,
    ::testing::Values(RuntimeCase{"private_runtime", 0700, 0, false, true, false},
                      RuntimeCase{"shared_runtime_falls_back", 0755, 0, false, false, false},
                      RuntimeCase{"no_runtime_creates_fallback", 0, 0, false, false, false},
                      RuntimeCase{"existing_private_fallback", 0, 0700, false, false, false},
                      RuntimeCase{"open_fallback_refused", 0, 0777, false, false, true},
                      RuntimeCase{"readable_fallback_refused", 0, 0755, false, false, true},
                      RuntimeCase{"linked_fallback_refused", 0, 0, true, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

class ServiceSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_ / "run";
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    runtime_env_.emplace("XDG_RUNTIME_DIR", folder_.c_str());
    socket_env_.emplace("MURV_SERVICE_SOCKET", "test_service");
  }

  TempFolder temp_;
  std::filesystem::path folder_;
  std::optional<ScopedEnv> runtime_env_;
  std::optional<ScopedEnv> socket_env_;
};

TEST_F(ServiceSocketTest, PathJoinsTheRuntimeFolderAndTheNameAndRefusesOverlongPaths) {
  auto path = service_socket_path();
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_EQ(*path, folder_ / "test_service");
  ScopedEnv long_name("MURV_SERVICE_SOCKET", std::string(200, 'x').c_str());
  auto long_path = service_socket_path();
  ASSERT_FALSE(long_path.has_value());
  EXPECT_NE(long_path.error().find("longer than 107 bytes"), std::string::npos);
}

TEST_F(ServiceSocketTest, SocketIsOwnerOnlyAndAcceptsThisUser) {
  auto path = *service_socket_path();
  auto listener = listen_service(path);
  ASSERT_TRUE(listener.has_value()) << listener.error();
  struct stat info {};
  ASSERT_EQ(::lstat(path.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_EQ(info.st_uid, ::geteuid());

  auto client = connect_service(path);
  ASSERT_TRUE(client.has_value()) << client.error();
  auto accepted = accept_client(listener->socket.get());
  EXPECT_TRUE(accepted.has_value()) << accepted.error();
  EXPECT_TRUE(::fcntl(accepted->get(), F_GETFD) & FD_CLOEXEC);
}

TEST_F(ServiceSocketTest, SecondServiceIsRefusedAndAStaleSocketIsReplaced) {
  auto path = *service_socket_path();
  {
    auto first = listen_service(path);
    ASSERT_TRUE(first.has_value()) << first.error();
    auto second = listen_service(path);
    ASSERT_FALSE(second.has_value());
    EXPECT_NE(second.error().find("already listening"), std::string::npos);
    EXPECT_TRUE(probe_service(path));
  }
  // The first service is gone but left its socket file behind.
  ASSERT_TRUE(std::filesystem::exists(std::filesystem::symlink_status(path)));
  EXPECT_FALSE(probe_service(path));
  auto again = listen_service(path);
  EXPECT_TRUE(again.has_value()) << again.error();
}

TEST_F(ServiceSocketTest, AnythingButOwnSocketAtThePathIsLeftAlone) {
  auto path = *service_socket_path();
  write_file(path, "user data");
  auto listener = listen_service(path);
  ASSERT_FALSE(listener.has_value());
  EXPECT_EQ(read_file(path), "user data");
}

// Raw connect without the peer check, as a foreign client would.
int raw_connect(const std::filesystem::path& path) {
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
  return ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 ? fd : -1;
}

TEST_F(ServiceSocketTest, ServiceRefusesAClientOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  // A folder the other user can reach, so that only the peer check stands in the way.
  auto open_folder = temp_ / "open";
  std::filesystem::create_directories(open_folder);
  ::chmod(temp_.path().c_str(), 0755);
  ::chmod(open_folder.c_str(), 0755);
  auto path = open_folder / "svc";
  auto listener = listen_service(path);
  ASSERT_TRUE(listener.has_value()) << listener.error();
  ::chmod(path.c_str(), 0666);

  pid_t child = ::fork();
  if (child == 0) {
    if (::setuid(nobody) != 0) ::_exit(3);
    int fd = raw_connect(path);
    ::_exit(fd >= 0 ? 0 : 4);
  }
  auto accepted = accept_client(listener->socket.get());
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  ASSERT_FALSE(accepted.has_value());
  EXPECT_NE(accepted.error().find("runs as user 65534"), std::string::npos) << accepted.error();
}

TEST_F(ServiceSocketTest, ClientRefusesAListenerOfAnotherUser) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as another user";
  auto foreign = temp_ / "foreign";
  std::filesystem::create_directories(foreign);
  ::chmod(temp_.path().c_str(), 0755);
  ::chown(foreign.c_str(), nobody, nobody);
  ::chmod(foreign.c_str(), 0755);
  auto path = foreign / "svc";

  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::close(ready[0]);
    if (::setuid(nobody) != 0) ::_exit(3);
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof(address.sun_path) - 1);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 1) != 0) ::_exit(4);
    ::chmod(path.c_str(), 0666);
    char byte = 1;
    (void)::write(ready[1], &byte, 1);
    int client = ::accept(fd, nullptr, nullptr);
    char sink[64];
    // Whatever the client sends (it should send nothing) ends with its close.
    while (client >= 0 && ::read(client, sink, sizeof(sink)) > 0) {
    }
    ::_exit(0);
  }
  ::close(ready[1]);
  char byte = 0;
  ASSERT_EQ(::read(ready[0], &byte, 1), 1);
  auto connected = connect_service(path);
  ASSERT_FALSE(connected.has_value());
  EXPECT_NE(connected.error().find("runs as user 65534"), std::string::npos) << connected.error();
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(DetachedProcessTest, StartsInANewSessionInRootWithoutInheritedDescriptors) {
  TempFolder temp;
  auto report = temp / "report";
  // Opened without O_CLOEXEC on purpose: a repository lock or a caller's pipe looks like this.
  int leaked = ::open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  std::string script = "ls /proc/$$/fd > '" + report.string() + "'; pwd >> '" + report.string() + "'; " +
                       "ps -o sid= -p $$ >> '" + report.string() + "'; echo $$ >> '" + report.string() + "'";
  auto pid = platform::spawn_detached("sh", {"-c", script});
  ASSERT_TRUE(pid.has_value()) << pid.error();
  std::optional<int> status;
  for (int i = 0; i < 30000 && !status; ++i) {
    status = platform::child_exit_status(*pid);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ::close(leaked);
  ASSERT_EQ(status, 0);

  std::string text = read_file(report);
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_GE(lines.size(), 3u);
  std::string pwd = lines[lines.size() - 3];
  auto trim = [](std::string s) {
    s.erase(0, s.find_first_not_of(' '));
    return s;
  };
  EXPECT_EQ(pwd, "/");
  // The shell leads its own session: its session id is its pid.
  EXPECT_EQ(trim(lines[lines.size() - 2]), trim(lines[lines.size() - 1]));
  for (std::size_t i = 0; i + 3 < lines.size(); ++i) {
    EXPECT_NE(lines[i], std::to_string(leaked)) << "descriptor leaked into the service";
  }
}

TEST(DetachedProcessTest, ReportsExitCodesWithoutWaiting) {
  auto running = platform::spawn_detached("sleep", {"30"});
  ASSERT_TRUE(running.has_value());
  EXPECT_FALSE(platform::child_exit_status(*running).has_value());
  ::kill(*running, SIGTERM);
  std::optional<int> status;
  for (int i = 0; i < 30000 && !status; ++i) {
    status = platform::child_exit_status(*running);
    if (!status) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(status, 128 + SIGTERM);
  EXPECT_FALSE(platform::spawn_detached("/nonexistent/murv-service", {}).has_value());
}

}  // namespace
}  // namespace murv::api

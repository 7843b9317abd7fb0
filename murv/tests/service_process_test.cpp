#include <signal.h>
#include <sys/stat.h>

#include <thread>

#include <gtest/gtest.h>

#include "murv-base/tests/scoped_env.hpp"
#include "murv-base/tests/temp_folder.hpp"
#include "murv/src/service/service_process.hpp"

namespace murv::api {
namespace {

using base::testing::ScopedEnv;
using base::testing::TempFolder;

TEST(ServiceProcessTest, ExecutableComesFromTheEnvironmentThenTheConfiguration) {
  EXPECT_EQ(choose_service_executable(" /opt/murv ", std::nullopt).value(), " /opt/murv ") << "used exactly as set";
  EXPECT_EQ(choose_service_executable("  ", std::string(" /usr/bin/murv\n")).value(), "/usr/bin/murv");
  EXPECT_EQ(choose_service_executable(nullptr, std::string("/usr/bin/murv")).value(), "/usr/bin/murv");
  auto none = choose_service_executable(nullptr, std::string("   "));
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error().code(), 32);
  EXPECT_NE(none.error().message().find("no service executable set"), std::string::npos);
}

class EnsureServiceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_ / "run";
    std::filesystem::create_directories(folder_);
    ::chmod(folder_.c_str(), 0700);
    path_ = folder_ / "svc";
  }
  void TearDown() override {
    for (pid_t pid : started_services()) ::kill(pid, SIGKILL);
    for (int i = 0; i < 30000 && !started_services().empty(); ++i) {
      reap_service_children();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  TempFolder temp_;
  std::filesystem::path folder_;
  std::filesystem::path path_;
  ServiceTimings quick_{std::chrono::milliseconds(20), std::chrono::milliseconds(10000), std::chrono::milliseconds(100)};
};

TEST_F(EnsureServiceTest, ARunningServiceIsUsedAndNothingIsStarted) {
  auto listener = listen_service(path_);
  ASSERT_TRUE(listener.has_value()) << listener.error();
  auto connection = ensure_service_running(path_, "/nonexistent/murv", quick_);
  ASSERT_TRUE(connection.has_value()) << connection.error().message();
  EXPECT_TRUE(started_services().empty());
}

TEST_F(EnsureServiceTest, AServiceThatExitsIsReportedWithItsExitCode) {
  auto connection = ensure_service_running(path_, "false", quick_);
  ASSERT_FALSE(connection.has_value());
  std::string message = connection.error().message();
  EXPECT_EQ(connection.error().code(), 32);
  EXPECT_NE(message.find("none accepted a connection in "), std::string::npos) << message;
  EXPECT_NE(message.find(" seconds; the service started here exited with exit code: 1"), std::string::npos) << message;
  EXPECT_TRUE(started_services().empty()) << "an ended child is not kept";
}

TEST_F(EnsureServiceTest, AnExecutableThatCannotStartIsReported) {
  auto connection = ensure_service_running(path_, "/nonexistent/murv", quick_);
  ASSERT_FALSE(connection.has_value());
  EXPECT_NE(connection.error().message().find("starting /nonexistent/murv failed: "), std::string::npos)
      << connection.error().message();
}

TEST_F(EnsureServiceTest, AStartedServiceIsWaitedForAndRemembered) {
  // A stand-in service: listens on the path it is given, as `murv service run` does.
  auto script = temp_ / "fake-service";
  base::testing::write_file(script,
                            "#!/bin/sh\n"
                            "[ \"$1 $2\" = \"service run\" ] || exit 9\n"
                            "exec python3 -c 'import os, socket, time\n"
                            "s = socket.socket(socket.AF_UNIX)\n"
                            "s.bind(os.environ[\"FAKE_SERVICE_PATH\"])\n"
                            "s.listen(4)\n"
                            "time.sleep(60)'\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  ScopedEnv socket_for_child("FAKE_SERVICE_PATH", path_.c_str());
  auto connection = ensure_service_running(path_, script.string(), quick_);
  ASSERT_TRUE(connection.has_value()) << connection.error().message();
  ASSERT_EQ(started_services().size(), 1u);
  EXPECT_EQ(service_child_status(started_services().front()), "the service started here is still running");
}

}  // namespace
}  // namespace murv::api

// How the driver comes up: the process-wide driver from the environment, once,
// and the pool-only back end with its line where io_uring is refused.

#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

#include <fmt/format.h>

#include "murv-io/tests/test_support.hpp"

namespace murv::io {
namespace {

using namespace murv::io::testing;

// Runs `body` in a child whose standard error goes into the returned text; the
// child's exit status is stored in `status`.
template <class Body>
std::string in_child_capturing_stderr(Body body, int& status) {
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0) return "pipe failed";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        ::dup2(pipe_fds[1], STDERR_FILENO);
        _exit(body());
    }
    ::close(pipe_fds[1]);
    std::string text;
    char chunk[256];
    for (ssize_t n; (n = ::read(pipe_fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, n);
    ::close(pipe_fds[0]);
    ::waitpid(child, &status, 0);
    return text;
}

TEST(DriverStartupTest, ProcessDriverReadsTheEnvironmentOnceOnFirstUse) {
    TempDir dir;
    write_text(dir / "f", "content");
    int status = 0;
    const std::string errors = in_child_capturing_stderr(
        [&] {
            ::setenv("MURV_IO_BACKEND", "IO_URING", 1);
            if (driver().backend() != Backend::Psync) return 1;
            // Later changes of the environment change nothing.
            ::setenv("MURV_IO_BACKEND", "iocp", 1);
            if (driver().backend() != Backend::Psync) return 2;
            auto read = run(driver().read_file(dir / "f"));
            return read && read->as_chars() == "content" ? 0 : 3;
        },
        status);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(errors,
              "murv-io: unsupported MURV_IO_BACKEND \"io_uring\" (supported: auto, psync, iocp); using the probed "
              "backend instead\n");
}

TEST(DriverStartupTest, ProcessDriverOnTheCompletionBackEnd) {
    int status = 0;
    const std::string errors = in_child_capturing_stderr(
        [] {
            ::setenv("MURV_IO_BACKEND", "iocp", 1);
            ::setenv("MURV_IO_IOCP_REAPERS", "3", 1);
            return driver().backend() == Backend::Iocp && driver().reaper_count() == 3 ? 0 : 1;
        },
        status);
    ASSERT_TRUE(WIFEXITED(status));
    if (!errors.empty()) GTEST_SKIP() << "io_uring is refused here: " << errors;
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Makes io_uring_setup fail with EPERM in this process, as a sandbox would.
bool refuse_io_uring() {
    struct sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(struct seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_io_uring_setup, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (EPERM & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    struct sock_fprog program = {static_cast<unsigned short>(sizeof filter / sizeof filter[0]), filter};
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

TEST(DriverStartupTest, FallsBackToThePoolWithTheReason) {
    TempDir dir;
    write_text(dir / "f", "still readable");
    int report_pipe[2];
    ASSERT_EQ(::pipe(report_pipe), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report_pipe[0]);
        if (!refuse_io_uring()) _exit(2);
        std::string report;
        auto io = IoDriver::create(DriverConfig{Backend::Iocp, 1}, IoPool::create({.ceiling = 1}), report);
        auto read = run(io->read_file(dir / "f"));
        if (::write(report_pipe[1], report.data(), report.size()) < 0) _exit(3);
        _exit(io->backend() == Backend::Psync && read && read->as_chars() == "still readable" ? 0 : 1);
    }
    ::close(report_pipe[1]);
    std::string report;
    char chunk[256];
    for (ssize_t n; (n = ::read(report_pipe[0], chunk, sizeof chunk)) > 0;) report.append(chunk, n);
    ::close(report_pipe[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "seccomp filters cannot be installed here";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the fallback driver did not read on psync";
    EXPECT_EQ(report, fmt::format("murv-io: io_uring refused by the kernel: Operation not permitted (os error {}); "
                                  "using the probed backend instead\n",
                                  EPERM));
}

}  // namespace
}  // namespace murv::io

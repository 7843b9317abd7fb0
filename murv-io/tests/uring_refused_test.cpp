// Where the kernel refuses io_uring, the completion back end reports it on its
// line and the driver runs on the pool-only back end.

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

TEST(UringRefusedTest, FallsBackToThePoolWithTheReason) {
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

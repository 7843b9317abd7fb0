// A writer killed at any moment of an atomic replace leaves the old or the new
// file under the target name, never a torn one.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "murv-io/tests/test_support.hpp"

namespace murv::io {
namespace {

using namespace murv::io::testing;

// Replaces `target` again and again with the two contents in turn; never returns.
[[noreturn]] void replace_forever(const fs::path& target, const std::string& first, const std::string& second) {
    std::string report;
    auto io = IoDriver::create(DriverConfig{}, IoPool::create({.ceiling = 2}), report);
    const SharedBytes contents[2] = {bytes(first), bytes(second)};
    for (unsigned round = 0;; ++round) {
        auto replaced = run(io->write_file_atomic(fs::path(target) += ".tmp", target,
                                                  OpenOptions::for_write_create_truncate(),
                                                  WriteSource::from(contents[round % 2])));
        if (!replaced) _exit(3);
    }
}

TEST(AtomicReplaceCrashTest, KilledWriterLeavesOldOrNewFile) {
    TempDir dir;
    const fs::path target = dir / "record";
    // Different lengths and bytes, so that any mix of the two shows.
    const std::string old_content = "old:" + std::string(3 << 20, 'o');
    const std::string new_content = "new:" + std::string(1 << 20, 'n');
    write_text(target, old_content);

    for (int round = 0; round < 12; ++round) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) replace_forever(target, new_content, old_content);
        // Kill points spread over the write, flush and rename of several replaces.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + 7 * round));
        ASSERT_EQ(::kill(child, SIGKILL), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped on its own with status " << status;

        const std::string seen = read_text(target);
        EXPECT_TRUE(seen == old_content || seen == new_content)
            << "round " << round << ": torn file of " << seen.size() << " bytes starting with "
            << seen.substr(0, 4);
    }
}

}  // namespace
}  // namespace murv::io

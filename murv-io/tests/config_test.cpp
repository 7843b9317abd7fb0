// The driver's settings: back end, reaper count and pool size, with their lines.

#include <map>
#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "murv-base/src/runtime/io_pool.hpp"
#include "murv-io/src/driver/config.hpp"

namespace murv::io {
namespace {

base::EnvLookup env_of(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

struct BackendCase {
    std::map<std::string, std::string> env;
    Backend backend;
    unsigned reapers;
    std::string report;
};

TEST(DriverConfigTest, BackendAndReapers) {
    const std::string unsupported_reapers =
        "murv-io: unsupported MURV_IO_IOCP_REAPERS \"{}\" (expected 1 to 64); using the default reaper count "
        "instead\n";
    auto reaper_line = [&](const std::string& value) { return fmt::format(fmt::runtime(unsupported_reapers), value); };
    const BackendCase cases[] = {
        {{}, Backend::Psync, 1, ""},
        {{{"MURV_IO_BACKEND", "auto"}}, Backend::Psync, 1, ""},
        {{{"MURV_IO_BACKEND", "AUTO"}}, Backend::Psync, 1, ""},
        {{{"MURV_IO_BACKEND", "psync"}}, Backend::Psync, 1, ""},
        {{{"MURV_IO_BACKEND", "PSync"}}, Backend::Psync, 1, ""},
        {{{"MURV_IO_BACKEND", "iocp"}}, Backend::Iocp, 1, ""},
        {{{"MURV_IO_BACKEND", "IOCP"}}, Backend::Iocp, 1, ""},
        {{{"MURV_IO_BACKEND", " iocp"}},
         Backend::Psync,
         1,
         "murv-io: unsupported MURV_IO_BACKEND \" iocp\" (supported: auto, psync, iocp); using the probed backend "
         "instead\n"},
        {{{"MURV_IO_BACKEND", "IO_URING"}},
         Backend::Psync,
         1,
         "murv-io: unsupported MURV_IO_BACKEND \"io_uring\" (supported: auto, psync, iocp); using the probed backend "
         "instead\n"},
        {{{"MURV_IO_BACKEND", "\xff"}}, Backend::Psync, 1, ""},  // not UTF-8: as if unset
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", "4"}}, Backend::Iocp, 4, ""},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", " +4\t"}}, Backend::Iocp, 4, ""},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", "64"}}, Backend::Iocp, 64, ""},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", "0"}}, Backend::Iocp, 1, reaper_line("0")},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", "65"}}, Backend::Iocp, 1, reaper_line("65")},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", "-1"}}, Backend::Iocp, 1, reaper_line("-1")},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", "four"}}, Backend::Iocp, 1, reaper_line("four")},
        {{{"MURV_IO_BACKEND", "iocp"}, {"MURV_IO_IOCP_REAPERS", ""}}, Backend::Iocp, 1, reaper_line("")},
        // The reaper count is not even read for the pool-only back end.
        {{{"MURV_IO_BACKEND", "psync"}, {"MURV_IO_IOCP_REAPERS", "nonsense"}}, Backend::Psync, 1, ""},
    };
    for (const BackendCase& c : cases) {
        std::string report;
        const DriverConfig config = read_driver_config(env_of(c.env), report);
        const std::string label = c.env.contains("MURV_IO_BACKEND") ? c.env.at("MURV_IO_BACKEND") : "(unset)";
        EXPECT_EQ(config.backend, c.backend) << label;
        EXPECT_EQ(config.reapers, c.reapers) << label;
        EXPECT_EQ(report, c.report) << label;
    }
}

struct PoolCase {
    std::optional<std::string> value;
    std::uint64_t processors;
    std::uint64_t threads;
    std::string complaint;
};

TEST(DriverConfigTest, PoolSize) {
    const std::string tail = "; using the default pool size instead";
    const PoolCase cases[] = {
        {std::nullopt, 6, 12, ""},
        {std::nullopt, 32, 16, ""},
        {std::nullopt, 1, 2, ""},
        {std::nullopt, 0, 4, ""},
        {"128", 4, 128, ""},
        {" +7 ", 4, 7, ""},
        {"129", 4, 8, "murv-io: MURV_IO_POOL_THREADS of 129 exceeds the 128-thread ceiling" + tail},
        {"0", 4, 8, "murv-io: MURV_IO_POOL_THREADS must be at least 1; a pool of 0 threads runs nothing" + tail},
        {"x", 4, 8,
         "murv-io: unsupported MURV_IO_POOL_THREADS \"x\": invalid digit found in string (expected a whole number of "
         "threads)" + tail},
        {"-3", 4, 8,
         "murv-io: unsupported MURV_IO_POOL_THREADS \"-3\": invalid digit found in string (expected a whole number "
         "of threads)" + tail},
        {"", 4, 8,
         "murv-io: unsupported MURV_IO_POOL_THREADS \"\": cannot parse integer from empty string (expected a whole "
         "number of threads)" + tail},
        {"99999999999999999999", 4, 8,
         "murv-io: unsupported MURV_IO_POOL_THREADS \"99999999999999999999\": number too large to fit in target "
         "type (expected a whole number of threads)" + tail},
    };
    for (const PoolCase& c : cases) {
        std::map<std::string, std::string> env;
        if (c.value) env["MURV_IO_POOL_THREADS"] = *c.value;
        const base::IoPoolSize size = base::io_pool_size(env_of(env), c.processors);
        EXPECT_EQ(size.threads, c.threads) << c.value.value_or("(unset)");
        EXPECT_EQ(size.complaint, c.complaint) << c.value.value_or("(unset)");
    }
}

TEST(DriverConfigTest, PoolCeilingComesFromTheThreadBudget) {
    base::io_pool_size_cell().set(3);
    EXPECT_EQ(io_pool_ceiling(), 3u);
}

}  // namespace
}  // namespace murv::io

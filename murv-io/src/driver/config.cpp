#include "murv-io/src/driver/config.hpp"

#include <fmt/format.h>

#include "murv-base/src/runtime/io_pool.hpp"

namespace murv::io {

namespace {

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

unsigned read_reapers(const base::EnvLookup& env, std::string& report) {
    constexpr std::string_view kName = "MURV_IO_IOCP_REAPERS";
    auto value = base::text_setting(env, kName);
    if (!value) return 1;
    std::string ignored;
    auto count = base::parse_count_setting(*value, ignored);
    if (count && *count >= 1 && *count <= 64) return static_cast<unsigned>(*count);
    report += fmt::format(
        "murv-io: unsupported {} \"{}\" (expected 1 to 64); using the default reaper count instead\n", kName, *value);
    return 1;
}

}  // namespace

DriverConfig read_driver_config(const base::EnvLookup& env, std::string& report) {
    DriverConfig config;
    auto value = base::text_setting(env, "MURV_IO_BACKEND");
    if (!value) return config;
    // Any case, compared whole: no trimming.
    const std::string name = ascii_lower(*value);
    if (name == "auto" || name == "psync") return config;
    if (name == "iocp") {
        config.backend = Backend::Iocp;
        config.reapers = read_reapers(env, report);
        return config;
    }
    report += fmt::format(
        "murv-io: unsupported MURV_IO_BACKEND \"{}\" (supported: auto, psync, iocp); using the probed backend "
        "instead\n",
        name);
    return config;
}

std::size_t io_pool_ceiling() {
    if (auto recorded = base::io_pool_size_cell().value()) return static_cast<std::size_t>(*recorded);
    return static_cast<std::size_t>(base::io_pool_size());
}

}  // namespace murv::io

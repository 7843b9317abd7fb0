#include "murv-io/src/driver/config.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

namespace murv::io {

namespace {

// Decodes one UTF-8 code point at `pos`; none when the bytes are not valid UTF-8.
std::optional<char32_t> decode(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    if (lead < 0x80) {
        ++pos;
        return lead;
    }
    std::size_t length;
    char32_t value;
    char32_t minimum;
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, minimum = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, minimum = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, minimum = 0x10000;
    } else {
        return std::nullopt;
    }
    if (pos + length > text.size()) return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return std::nullopt;
        value = (value << 6) | (byte(pos + i) & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return std::nullopt;
    pos += length;
    return value;
}

bool valid_utf8(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        if (!decode(text, pos)) return false;
    }
    return true;
}

bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Trims Unicode white space from both ends of valid UTF-8 text.
std::string_view trim(std::string_view text) {
    std::size_t begin = 0;
    std::size_t end = 0;
    bool seen = false;
    for (std::size_t pos = 0; pos < text.size();) {
        const std::size_t start = pos;
        const char32_t c = *decode(text, pos);
        if (!is_white_space(c)) {
            if (!seen) begin = start;
            seen = true;
            end = pos;
        }
    }
    return seen ? text.substr(begin, end - begin) : std::string_view{};
}

// An unsigned decimal with one optional leading "+"; the error is the parse text.
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::string& error) {
    if (text.empty()) {
        error = "cannot parse integer from empty string";
        return std::nullopt;
    }
    std::string_view digits = text;
    if (digits.front() == '+') digits.remove_prefix(1);
    if (digits.empty()) {
        error = "invalid digit found in string";
        return std::nullopt;
    }
    std::uint64_t value = 0;
    bool overflow = false;
    for (char c : digits) {
        if (c < '0' || c > '9') {
            error = "invalid digit found in string";
            return std::nullopt;
        }
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        if (value > (UINT64_MAX - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    if (overflow) {
        error = "number too large to fit in target type";
        return std::nullopt;
    }
    return value;
}

std::optional<std::string> valid_value(const EnvLookup& env, const char* name) {
    auto value = env(name);
    if (!value || !valid_utf8(*value)) return std::nullopt;
    return value;
}

std::string ascii_lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

unsigned read_reapers(const EnvLookup& env, std::string& report) {
    constexpr const char* kName = "MURV_IO_IOCP_REAPERS";
    auto value = valid_value(env, kName);
    if (!value) return 1;
    std::string ignored;
    auto count = parse_unsigned(trim(*value), ignored);
    if (count && *count >= 1 && *count <= 64) return static_cast<unsigned>(*count);
    report += fmt::format(
        "murv-io: unsupported {} \"{}\" (expected 1 to 64); using the default reaper count instead\n", kName, *value);
    return 1;
}

}  // namespace

EnvLookup process_environment() {
    return [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    };
}

DriverConfig read_driver_config(const EnvLookup& env, std::string& report) {
    DriverConfig config;
    auto value = valid_value(env, "MURV_IO_BACKEND");
    if (!value) return config;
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

std::size_t io_pool_size(const EnvLookup& env, std::string& report, std::size_t processors) {
    constexpr const char* kName = "MURV_IO_POOL_THREADS";
    if (processors == 0) processors = 2;
    const std::size_t fallback = std::min<std::size_t>(2 * processors, 16);
    auto value = valid_value(env, kName);
    if (!value) return fallback;
    std::string parse_error;
    auto count = parse_unsigned(trim(*value), parse_error);
    std::string problem;
    if (!count) {
        problem = fmt::format("unsupported {} \"{}\": {} (expected a whole number of threads)", kName, *value,
                              parse_error);
    } else if (*count == 0) {
        problem = fmt::format("{} must be at least 1; a pool of 0 threads runs nothing", kName);
    } else if (*count > 128) {
        problem = fmt::format("{} of {} exceeds the {}-thread ceiling", kName, *count, 128);
    } else {
        return static_cast<std::size_t>(*count);
    }
    report += fmt::format("murv-io: {}; using the default pool size instead\n", problem);
    return fallback;
}

std::size_t io_pool_size() {
    std::string report;
    const std::size_t size = io_pool_size(process_environment(), report, processor_count());
    if (!report.empty()) std::fputs(report.c_str(), stderr);
    return size;
}

std::size_t io_pool_ceiling() { return io_pool_size(); }

std::size_t processor_count() {
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    cpu_set_t set;
    CPU_ZERO(&set);
    const long allowed = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 0;
    return static_cast<std::size_t>(std::max({online, allowed, 1L}));
}

}  // namespace murv::io

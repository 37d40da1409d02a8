/*
 * Reports the system's release and machine type, asking the system afresh on each call. The
 * release comes from scanning the os-release file for its version line and parsing that value into
 * three numbers; the machine type comes from uname. The object itself holds only the path, so one
 * shared instance serves every caller of live.
 */
#include "Platform/SystemVersion.hpp"

#include <sys/utsname.h>

#include <array>
#include <cstring>
#include <fstream>
#include <limits>

namespace quillmere {

std::shared_ptr<const SystemVersion> SystemVersion::live() {
    static const std::shared_ptr<const SystemVersion> shared = std::make_shared<UnameSystemVersion>();
    return shared;
}

UnameSystemVersion::UnameSystemVersion(std::filesystem::path osRelease) : osRelease_(std::move(osRelease)) {}

OperatingSystemVersion UnameSystemVersion::parseVersionID(std::string_view value) {
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
        value = value.substr(1, value.size() - 2);
    }
    std::array<std::int64_t, 3> numbers{0, 0, 0};
    std::size_t at = 0;
    for (std::size_t part = 0; part < numbers.size(); ++part) {
        const std::size_t start = at;
        std::int64_t number = 0;
        while (at < value.size() && value[at] >= '0' && value[at] <= '9') {
            const int digit = value[at] - '0';
            // Tested before multiplying, since signed overflow is undefined. After
            // 922337203685477580 a 7 still fits, but an 8 gives 0.0.0, dropping any parts already
            // read.
            if (number > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return {};
            number = number * 10 + digit;
            ++at;
        }
        // Earlier parts survive a stop here: "22.04" gives 22.4.0, "3." gives 3.0.0 and "rolling"
        // gives 0.0.0.
        if (at == start) break;
        numbers[part] = number;
        if (at >= value.size() || value[at] != '.') break;
        ++at;
    }
    return {numbers[0], numbers[1], numbers[2]};
}

OperatingSystemVersion UnameSystemVersion::operatingSystemVersion() const {
    // Reading the version never fails: a missing or odd file reports 0.0.0.
    std::ifstream file(osRelease_);
    std::string line;
    int lines = 0;
    while (lines++ < 1000 && std::getline(file, line)) {
        constexpr std::string_view key = "VERSION_ID=";
        if (line.rfind(key, 0) == 0) return parseVersionID(std::string_view(line).substr(key.size()));
    }
    return {};
}

std::optional<std::string> UnameSystemVersion::machineField() const {
    struct utsname record {};
    if (::uname(&record) != 0) return std::nullopt;
    // The explicit length keeps the zero bytes after the name.
    return std::string(record.machine, sizeof record.machine);
}

}  // namespace quillmere

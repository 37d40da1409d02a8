#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace quillmere {

// The operating system's version as three numbers; a release named without a
// patch (or minor) number has 0 there.
struct OperatingSystemVersion {
    std::int64_t major = 0;
    std::int64_t minor = 0;
    std::int64_t patch = 0;

    friend bool operator==(const OperatingSystemVersion&, const OperatingSystemVersion&) = default;
};

// What the platform reports about the system it runs on. Injectable, so tests
// and the simulated worlds can name any release and machine.
class SystemVersion {
public:
    virtual ~SystemVersion() = default;

    virtual OperatingSystemVersion operatingSystemVersion() const = 0;
    // The machine field of the uname record as raw bytes (the whole field, up to
    // its size); nothing when the uname call fails.
    virtual std::optional<std::string> machineField() const = 0;

    // The running system: on Linux, VERSION_ID of /etc/os-release (there is no
    // macOS version to report) and uname(2).
    static std::shared_ptr<const SystemVersion> live();
};

// The live source with its os-release file named, for tests.
class UnameSystemVersion final : public SystemVersion {
public:
    explicit UnameSystemVersion(std::filesystem::path osRelease = "/etc/os-release");

    OperatingSystemVersion operatingSystemVersion() const override;
    std::optional<std::string> machineField() const override;

    // The numbers of a VERSION_ID value such as "12", "22.04" or "\"3.19.1\"":
    // leading decimal runs separated by dots; anything else ends the reading.
    static OperatingSystemVersion parseVersionID(std::string_view value);

private:
    std::filesystem::path osRelease_;
};

}  // namespace quillmere

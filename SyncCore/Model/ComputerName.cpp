#include "SyncCore/Model/ComputerName.hpp"

#include "Platform/FileSystem.hpp"
#include "Platform/HostName.hpp"
#include "Platform/RegularFile.hpp"
#include "Platform/UnicodeText.hpp"

#include <cstring>

namespace quillmere::ComputerName {

namespace {

constexpr const char* kMachineInfo = "/etc/machine-info";
constexpr std::size_t kMachineInfoLimit = 64 * 1024;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Undoes the shell quoting of one value: '...' is literal, "..." and bare text
// take backslash escapes, bare text loses trailing blanks.
std::string unquote(std::string_view raw) {
    std::string out;
    std::size_t keep = 0;  // `out` up to its last quoted, escaped or non-blank character
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const char c = raw[i];
        if (c == '\'') {
            const std::size_t end = raw.find('\'', i + 1);
            const std::size_t stop = end == std::string_view::npos ? raw.size() : end;
            out.append(raw.substr(i + 1, stop - i - 1));
            keep = out.size();
            i = stop;
        } else if (c == '"') {
            constexpr std::string_view escapable = "\"\\`$";
            for (++i; i < raw.size() && raw[i] != '"'; ++i) {
                if (raw[i] == '\\' && i + 1 < raw.size() && escapable.find(raw[i + 1]) != escapable.npos) ++i;
                out += raw[i];
            }
            keep = out.size();
        } else if (c == '\\' && i + 1 < raw.size()) {
            out += raw[++i];
            keep = out.size();
        } else {
            out += c;
            if (!isBlank(c)) keep = out.size();
        }
    }
    out.resize(keep);
    return out;
}

// The machine-info file, read only when it is a regular file of sensible size.
// Many systems have none: one look then answers, with no failed read to
// report. The open file is looked at again before it is read.
std::string readMachineInfo() {
    const auto info = FileSystem::status(kMachineInfo, FileSystem::Links::follow);
    if (!info || info->kind != FileSystem::Kind::regular) return {};
    try {
        return RegularFile::read(kMachineInfo, kMachineInfoLimit, RegularFile::Check::afterOpening);
    } catch (const RegularFile::ReadError&) {
        return {};
    }
}

}  // namespace

std::string prettyHostName(std::string_view machineInfo) {
    std::string value;
    while (!machineInfo.empty()) {
        const std::size_t end = machineInfo.find('\n');
        std::string_view line = machineInfo.substr(0, end);
        machineInfo.remove_prefix(end == std::string_view::npos ? machineInfo.size() : end + 1);

        while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
        if (line.empty() || line.front() == '#' || line.front() == ';') continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = line.substr(0, equals);
        while (!key.empty() && isBlank(key.back())) key.remove_suffix(1);
        if (key != "PRETTY_HOSTNAME") continue;
        std::string_view raw = line.substr(equals + 1);
        while (!raw.empty() && isBlank(raw.front())) raw.remove_prefix(1);
        value = unquote(raw);  // a later assignment wins, as in the shell
    }
    return value;
}

std::string current() {
    std::string name = UnicodeText::repairUTF8(prettyHostName(readMachineInfo()));
    if (!name.empty()) return name;
    return posixHostName();
}

std::string posixHostName() {
    std::string name = UnicodeText::repairUTF8(HostName::current());
    if (!name.empty()) return name;
    return "Mac";
}

}  // namespace quillmere::ComputerName

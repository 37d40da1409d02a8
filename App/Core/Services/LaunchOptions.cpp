#include "App/Core/Services/LaunchOptions.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace quillmere {

namespace {

// The command line as the kernel keeps it: arguments separated by NUL bytes.
// Read here rather than from main's argv so that nothing the toolkit does to
// argv, and no order of start-up, changes what the options are.
std::vector<std::string> processArguments() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<std::string> arguments;
    std::string::size_type start = 0;
    while (start < bytes.size()) {
        auto end = bytes.find('\0', start);
        if (end == std::string::npos) end = bytes.size();
        arguments.emplace_back(bytes, start, end - start);
        start = end + 1;
    }
    return arguments;
}

}  // namespace

LaunchOptions LaunchOptions::parse(const std::vector<std::string>& arguments) {
    const auto present = [&](std::string_view flag) {
        return std::find(arguments.begin(), arguments.end(), flag) != arguments.end();
    };
    LaunchOptions options;
    options.uitest = present("--uitest");
    options.uitestPaired = present("--uitest-paired");
    options.uitestNoBrew = present("--uitest-no-brew");
    options.uitestSkipFirstRun = present("--uitest-skip-first-run");
    options.uitestDemo = options.uitest && present("--uitest-demo");
    options.uitestDark = options.uitestDemo && present("--uitest-dark");
    const auto root = std::find(arguments.begin(), arguments.end(), "--uitest-root");
    if (root != arguments.end() && std::next(root) != arguments.end()) options.uitestRoot = *std::next(root);
    return options;
}

const LaunchOptions& LaunchOptions::current() {
    static const LaunchOptions options = parse(processArguments());
    return options;
}

}  // namespace quillmere

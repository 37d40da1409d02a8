#pragma once

#include <optional>
#include <string>
#include <utility>

namespace quillmere {

// The progress line of one missing app's row: under way (with a fraction from
// 0 to 1 when one is known), done, or failed, each with its text.
struct RowProgress {
    enum class Kind { working, done, failed };

    Kind kind = Kind::working;
    std::optional<double> fraction;  // only while working
    std::string text;                // the detail while working, else the outcome

    static RowProgress working(std::optional<double> fraction, std::string detail) {
        return RowProgress{Kind::working, fraction, std::move(detail)};
    }
    static RowProgress done(std::string text) { return RowProgress{Kind::done, std::nullopt, std::move(text)}; }
    static RowProgress failed(std::string text) { return RowProgress{Kind::failed, std::nullopt, std::move(text)}; }

    bool isWorking() const noexcept { return kind == Kind::working; }
    const std::string& detail() const noexcept { return text; }

    friend bool operator==(const RowProgress&, const RowProgress&) = default;
};

}  // namespace quillmere

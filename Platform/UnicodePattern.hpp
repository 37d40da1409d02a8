#pragma once

#include <memory>
#include <string_view>

namespace quillmere {

// A regular expression with Unicode's rules (ICU's syntax: `\p{Cc}` and the
// like), compiled once and matched from any number of threads.
class UnicodePattern {
public:
    // Throws std::invalid_argument with ICU's name for the fault when `pattern`
    // does not compile.
    explicit UnicodePattern(std::string_view pattern);
    ~UnicodePattern();
    UnicodePattern(UnicodePattern&&) noexcept;
    UnicodePattern& operator=(UnicodePattern&&) noexcept;
    UnicodePattern(const UnicodePattern&) = delete;
    UnicodePattern& operator=(const UnicodePattern&) = delete;

    // Whether the whole of the UTF-8 text matches; false when ICU can't tell.
    bool matchesWhole(std::string_view text) const;

private:
    struct Compiled;
    std::unique_ptr<Compiled> compiled_;
};

}  // namespace quillmere

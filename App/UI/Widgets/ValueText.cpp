/*
 * Turns a setting's JSON value into one line of text and limits its length. `render` picks the
 * form by kind, with helpers for doubles and arrays; `shown` and `tooltip` pass its result through
 * `cut` with different limits. A null pointer skips all that and gives `notSet`, unlike a JSON
 * null, which renders as "None".
 */
#include "App/UI/Widgets/ValueText.hpp"

#include "Platform/UnicodeText.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>

namespace quillmere::ValueText {

namespace {

// 3.0 gives "3", 2.5 gives "2.5" and 1234.5 gives "1.23e+03". The upper bound is 2^63, which the
// cast couldn't hold; the lower is the next double below -2^63, so -2^63 itself passes. NaN and
// the infinities fail the test and go to `to_chars`.
std::string renderDouble(double value) {
    const double whole = std::round(value);  // halves away from zero
    // The open range of doubles that convert to a 64-bit integer exactly.
    if (whole == value && value > -9.223372036854778e18 && value < 9.223372036854776e18) {
        return std::to_string(static_cast<std::int64_t>(whole));
    }
    // Three significant digits as printf's "%.3g" gives them in the C locale;
    // the application runs in the user's locale, whose decimal separator must
    // not leak in here.
    char buffer[64];  // the longest "%.3g" form is "-1.23e-308"
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 3);
    return std::string(buffer, result.ptr);
}

// A label that isn't a string counts as absent, so the bundle identifier is tried next.
std::optional<std::string> nameOf(const JSONValue& item) {
    if (item.objectValue()) {
        if (const JSONValue* label = item.member("label"); label && label->stringValue()) return *label->stringValue();
        if (const JSONValue* bundle = item.member("bundleID"); bundle && bundle->stringValue())
            return *bundle->stringValue();
        return std::nullopt;
    }
    if (const std::string* text = item.stringValue()) return *text;
    return std::nullopt;
}

std::string renderArray(const JSONValue::Array& items) {
    const std::string count = std::to_string(items.size());
    if (items.empty()) return count + " items";
    std::string names;
    for (std::size_t i = 0; i < items.size(); ++i) {
        auto name = nameOf(items[i]);
        // One nameless item drops all the names: "Mail" and 7 give "2 items", not a partial list.
        if (!name) return count + " items";
        if (i > 0) names += ", ";
        names += *name;
    }
    return count + " items: " + names;
}

}  // namespace

std::string render(const JSONValue& value) {
    switch (value.kind()) {
        case JSONValue::Kind::Bool: return *value.boolValue() ? "On" : "Off";
        case JSONValue::Kind::Int: return std::to_string(*value.intValue());
        case JSONValue::Kind::Double: return renderDouble(*value.doubleValue());
        case JSONValue::Kind::String: {
            const std::string& text = *value.stringValue();
            return text.empty() ? "(empty)" : text;
        }
        case JSONValue::Kind::Array: return renderArray(*value.arrayValue());
        case JSONValue::Kind::Object: return std::to_string(value.objectValue()->size()) + " values";
        case JSONValue::Kind::Null: return "None";
    }
    return "None";
}

std::string cut(std::string_view text, std::size_t limit) {
    // `keep` counts bytes, `limit` characters; the "…" comes on top of the limit, so a cut value
    // shows 91 characters at a limit of 90.
    const std::size_t keep = UnicodeText::graphemePrefixLength(text, limit);
    if (keep >= text.size()) return std::string(text);
    std::string out(text.substr(0, keep));
    out += "\u2026";
    return out;
}

std::string shown(const JSONValue* value) {
    if (!value) return std::string(notSet);
    return cut(render(*value), shownLimit);
}

std::string tooltip(const JSONValue* value) {
    if (!value) return std::string(notSet);
    return cut(render(*value), tooltipLimit);
}

}  // namespace quillmere::ValueText

/*
 * Renders a JSON value as indented text by walking it recursively and appending to one shared
 * string. Strings, object keys included, go through one escaping routine, and doubles through one
 * that places the decimal point itself. Key order comes from the object, which holds its members
 * sorted, so nothing is sorted here.
 */
#include "SyncCore/Model/FoundationJSON.hpp"

#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/SnapshotError.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace quillmere::FoundationJSON {

namespace {

void writeString(std::string_view text, std::string& out) {
    // The encoder only ever sees well-formed Unicode; stray bytes become U+FFFD.
    std::string repaired;
    // `repaired` is declared outside this block because `text` views it throughout the loop below.
    if (!UnicodeText::isASCII(text)) {
        repaired = UnicodeText::repairUTF8(text);
        text = repaired;
    }
    static constexpr char digits[] = "0123456789abcdef";
    out += '"';
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 0x0f];
            } else {
                out += ch;
            }
        }
    }
    out += '"';
}

// The shortest digits that read back as the same double, laid out as the
// platform's number description does: plain from 0.0001 up to 2^53, exponential
// outside, and integral values without a fraction.
void writeDouble(double value, std::string& out) {
    if (!std::isfinite(value)) throw SnapshotError::nonFiniteNumber(value);
    // Both zeros equal 0 and neither is below it, so the sign of -0.0 has to be read from its sign
    // bit here.
    if (value == 0) {
        out += std::signbit(value) ? "-0" : "0";
        return;
    }
    char buffer[64];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, static_cast<std::size_t>(result.ptr - buffer));
    const std::size_t e = text.find('e');
    std::string digits;
    // Keeps the digits and drops sign and point: -1234.5 arrives as -1.2345e+03 and leaves digits
    // 12345, exponent 3 and pointAt 4.
    for (const char c : text.substr(0, e)) {
        if (c >= '0' && c <= '9') digits += c;
    }
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());  // value = d.ddd × 10^exponent
    const int n = static_cast<int>(digits.size());
    const int pointAt = exponent + 1;  // value = 0.ddd × 10^pointAt

    if (value < 0) out += '-';
    const double magnitude = std::fabs(value);
    // 0.0001 has pointAt -3 and stays plain; 0.00001 has -4 and becomes 1e-05, with the exponent
    // padded to two digits. 2^53 itself stays plain, while 1.5e20 becomes 1.5e+20.
    if (pointAt < -3 || magnitude > 9007199254740992.0) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        out += 'e';
        out += exponent < 0 ? '-' : '+';
        const int absExponent = std::abs(exponent);
        if (absExponent < 10) out += '0';
        out += std::to_string(absExponent);
    } else if (pointAt <= 0) {
        // For 0.0001, pointAt -3 puts three zeros between "0." and the digit 1.
        out += "0.";
        out.append(static_cast<std::size_t>(-pointAt), '0');
        out += digits;
    } else if (pointAt < n) {
        // The point falls inside the digits: 12345 with pointAt 4 gives 1234.5.
        out.append(digits, 0, static_cast<std::size_t>(pointAt));
        out += '.';
        out.append(digits, static_cast<std::size_t>(pointAt));
    } else {
        // No digit falls behind the point, so zeros fill the places before it: 100 has the single
        // digit 1 and pointAt 3, which adds two zeros.
        out += digits;
        out.append(static_cast<std::size_t>(pointAt - n), '0');
    }
}

void indent(int level, std::string& out) { out.append(static_cast<std::size_t>(2 * level), ' '); }

// `level` is the depth of the value itself. The caller has already indented its first line, so
// only children and the closing bracket are indented here.
void write(const JSONValue& value, int level, std::string& out) {
    switch (value.kind()) {
    case JSONValue::Kind::Null: out += "null"; break;
    case JSONValue::Kind::Bool: out += *value.boolValue() ? "true" : "false"; break;
    case JSONValue::Kind::Int: out += std::to_string(*value.intValue()); break;
    case JSONValue::Kind::Double: writeDouble(*value.doubleValue(), out); break;
    case JSONValue::Kind::String: writeString(*value.stringValue(), out); break;
    case JSONValue::Kind::Array: {
        const auto& elements = *value.arrayValue();
        if (elements.empty()) {
            out += "[]";
            break;
        }
        out += "[\n";
        for (std::size_t i = 0; i < elements.size(); ++i) {
            indent(level + 1, out);
            write(elements[i], level + 1, out);
            out += i + 1 < elements.size() ? ",\n" : "\n";
        }
        indent(level, out);
        out += ']';
        break;
    }
    case JSONValue::Kind::Object: {
        const auto& members = *value.objectValue();
        if (members.empty()) {
            out += "{}";
            break;
        }
        // Members are held in ascending key order already.
        out += "{\n";
        // Counts down to tell the last member, which gets no comma; the loop has no index to
        // compare.
        std::size_t remaining = members.size();
        for (const auto& [key, member] : members) {
            indent(level + 1, out);
            writeString(key, out);
            out += " : ";
            write(member, level + 1, out);
            out += --remaining > 0 ? ",\n" : "\n";
        }
        indent(level, out);
        out += '}';
        break;
    }
    }
}

}  // namespace

// A non-finite number at any depth throws out of here, and the text built so far is dropped.
std::string prettySorted(const JSONValue& value) {
    std::string out;
    write(value, 0, out);
    return out;
}

}  // namespace quillmere::FoundationJSON

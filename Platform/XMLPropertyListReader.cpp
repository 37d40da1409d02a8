/*
 * Reads an XML property list with expat and gives one PropertyList, or nothing when the XML, the
 * nesting or a value is wrong. Expat's callbacks drive Reader: an opening tag is checked against
 * its parent and pushed as a Frame, text gathers in the top frame, and a closing tag pops the
 * frame, turns it into a value and hands that to the parent. The outermost plist's value becomes
 * the result. The first failure sets failed_, which stops the parser and makes later callbacks do
 * nothing.
 */
#include "Platform/XMLPropertyListReader.hpp"

#include "Platform/Base64.hpp"
#include "Platform/ISO8601.hpp"

#include <expat.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace quillmere::XMLPropertyListReader {

namespace {

using namespace std::chrono;

// 2001-01-01T00:00:00Z in Unix time, the moment from which property list dates count their
// seconds.
constexpr std::int64_t referenceDateUnixSeconds = 978'307'200;

bool isXMLSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isXMLSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isXMLSpace(text.back())) text.remove_suffix(1);
    return text;
}

bool allDigits(std::string_view text) {
    // Empty text is refused, so a lone sign in a number or an exponent without digits fails.
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<PropertyList> integerValue(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!allDigits(text)) return std::nullopt;
    // Read without its sign into 64 unsigned bits, so that both the lowest signed value and the
    // numbers above the signed maximum fit.
    std::uint64_t magnitude = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    constexpr std::uint64_t signedMax = std::uint64_t(std::numeric_limits<std::int64_t>::max());
    if (negative) {
        if (magnitude > signedMax + 1) return std::nullopt;
        // -9223372036854775808 has a magnitude one above the signed maximum, which an int64 cannot
        // hold before negation, so the minimum is given directly.
        return PropertyList::integer(magnitude == signedMax + 1 ? std::numeric_limits<std::int64_t>::min()
                                                                : -std::int64_t(magnitude));
    }
    if (magnitude <= signedMax) return PropertyList::integer(std::int64_t(magnitude));
    // Reached only from 9223372036854775808 up to 18446744073709551615; from_chars has already
    // refused anything larger.
    return PropertyList::unsignedInteger(magnitude);
}

// Folds only the letters of `a`, so `b` must be given in lower case.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return (x >= 'A' && x <= 'Z' ? char(x - 'A' + 'a') : x) == y;
           });
}

std::optional<PropertyList> realValue(std::string_view text) {
    text = trimmed(text);
    bool negative = false;
    std::string_view body = text;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    // The sizes differ when a sign was removed, so "nan" is accepted but "+nan" is not: it falls
    // through and fails for having no digits.
    if (equalsIgnoringCase(body, "nan") && body.size() == text.size()) {
        return PropertyList::real(std::numeric_limits<double>::quiet_NaN());
    }
    if (equalsIgnoringCase(body, "inf") || equalsIgnoringCase(body, "infinity")) {
        const double infinity = std::numeric_limits<double>::infinity();
        return PropertyList::real(negative ? -infinity : infinity);
    }
    // digits [. digits] or . digits, then an optional exponent
    std::size_t i = 0;
    // Counts digits on both sides of the point, so "5." and ".5" pass and "." fails. Checking the
    // form first matters because from_chars takes a minus sign of its own: "--5" has lost one sign
    // by now and is refused here for the other.
    std::size_t digits = 0;
    while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    if (i < body.size() && body[i] == '.') {
        ++i;
        while (i < body.size() && body[i] >= '0' && body[i] <= '9') ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
        ++i;
        if (i < body.size() && (body[i] == '+' || body[i] == '-')) ++i;
        // Refuses "1e" and "1e+", where no digits follow the exponent mark.
        if (i == body.size() || !allDigits(body.substr(i))) return std::nullopt;
        i = body.size();
    }
    if (i != body.size()) return std::nullopt;
    double value = 0;
    const auto [end, error] = std::from_chars(body.data(), body.data() + body.size(), value);
    // Beyond the range of a double the text names no value it could keep.
    if (error != std::errc() || end != body.data() + body.size()) return std::nullopt;
    return PropertyList::real(negative ? -value : value);
}

// The one form writers use: 2024-03-05T14:07:09Z.
std::optional<PropertyList> dateValue(std::string_view text) {
    text = trimmed(text);
    int y, mo, d, h, mi, s;
    if (text.size() != 20 || !ISO8601::readDigits(text, 0, 4, y) || text[4] != '-' ||
        !ISO8601::readDigits(text, 5, 2, mo) || text[7] != '-' || !ISO8601::readDigits(text, 8, 2, d) ||
        text[10] != 'T' || !ISO8601::readDigits(text, 11, 2, h) || text[13] != ':' ||
        !ISO8601::readDigits(text, 14, 2, mi) || text[16] != ':' || !ISO8601::readDigits(text, 17, 2, s) ||
        text[19] != 'Z') {
        return std::nullopt;
    }
    const auto date = ISO8601::dateFromUTCFields({y, mo, d, h, mi, s, 0});
    if (!date) return std::nullopt;
    const auto unixSeconds = duration_cast<seconds>(date->time_since_epoch()).count();
    // Dates before the reference moment come out negative: 2001-01-01T00:00:01Z gives 1 and
    // 2000-12-31T23:59:59Z gives -1.
    return PropertyList::date(PropertyList::AbsoluteTime{double(unixSeconds - referenceDateUnixSeconds)});
}

// Base64 with padding; white space may stand anywhere, as writers wrap lines.
std::optional<PropertyList> dataValue(std::string_view text) {
    std::string bytes;
    // Four digits make three bytes; white space and padding in the text only make this a little
    // too large.
    bytes.reserve(text.size() / 4 * 3);
    std::uint32_t group = 0;
    int inGroup = 0;
    int padding = 0;
    for (const char c : text) {
        if (isXMLSpace(c)) continue;
        if (c == '=') {
            // Padding only completes the last group, after at least two digits.
            if (inGroup + padding < 2) return std::nullopt;
            ++padding;
            if (inGroup + padding > 4) return std::nullopt;
            continue;
        }
        const int digit = Base64::digit(c);
        // Refuses characters outside the alphabet and any digit that follows padding.
        if (digit < 0 || padding > 0) return std::nullopt;
        // Each digit adds six bits, and four fill three bytes: "TWFu" has the digits 19, 22, 5 and
        // 46, which make 0x4D616E, the bytes of "Man".
        group = (group << 6) | std::uint32_t(digit);
        if (++inGroup == 4) {
            bytes += char(group >> 16);
            bytes += char((group >> 8) & 0xFF);
            bytes += char(group & 0xFF);
            group = 0;
            inGroup = 0;
        }
    }
    if (padding > 0) {
        // Digits and padding must fill one group of four: "TQ==" passes and "TQ=" fails. As the
        // first '=' needed two digits before it, inGroup is 2 or 3 from here on.
        if (inGroup + padding != 4) return std::nullopt;
        // The bits the padding leaves over must be zero, or two texts would name one value.
        if (inGroup == 2) {
            // Two digits hold 12 bits for one byte, leaving four over: "TQ==" gives 0x4D0, whose
            // low four bits are zero, and the byte is 0x4D.
            if ((group & 0x0F) != 0) return std::nullopt;
            bytes += char(group >> 4);
        } else {
            // Three digits hold 18 bits for two bytes, leaving two over: "TWE=" gives 0x13584,
            // from which come 0x4D and 0x61.
            if ((group & 0x03) != 0) return std::nullopt;
            bytes += char(group >> 10);
            bytes += char((group >> 2) & 0xFF);
        }
    } else if (inGroup != 0) {
        // A last group left short without padding is refused.
        return std::nullopt;
    }
    return PropertyList::data(std::move(bytes));
}

enum class Element { plist, dict, array, key, string, integer, real, date, data, trueValue, falseValue };

// Names match exactly, case included; an unknown name gives nothing, which makes start() fail.
std::optional<Element> elementNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, Element> names[] = {
        {"plist", Element::plist}, {"dict", Element::dict},       {"array", Element::array},
        {"key", Element::key},     {"string", Element::string},   {"integer", Element::integer},
        {"real", Element::real},   {"date", Element::date},       {"data", Element::data},
        {"true", Element::trueValue}, {"false", Element::falseValue},
    };
    for (const auto& [text, element] : names) {
        if (text == name) return element;
    }
    return std::nullopt;
}

// True for every element that cannot have children. That includes true and false, whose text is
// gathered only so that valueOf can check that it is blank.
bool holdsText(Element element) {
    return element != Element::plist && element != Element::dict && element != Element::array;
}

// One open element and what has been gathered for it so far. Which fields are used depends on the
// element: text for leaves and keys, elements for arrays, members and pendingKey for dictionaries,
// value for a plist.
struct Frame {
    explicit Frame(Element e) : element(e) {}
    Element element;
    std::string text;
    PropertyList::Array elements;
    PropertyList::Dictionary members;
    // A key whose value has not come yet; start() uses it to tell whether a key or a value must be
    // next.
    std::optional<std::string> pendingKey;
    std::optional<PropertyList> value;  // the one value a <plist> holds
};

struct ParserDeleter {
    void operator()(XML_Parser parser) const { XML_ParserFree(parser); }
};

class Reader {
public:
    Reader() : parser_(XML_ParserCreate(nullptr)) {
        if (!parser_) throw std::bad_alloc();
        // Expat hands this address back to the static callbacks, so a Reader must stay where it
        // was built while it parses.
        XML_SetUserData(parser_.get(), this);
        XML_SetElementHandler(parser_.get(), &Reader::onStart, &Reader::onEnd);
        XML_SetCharacterDataHandler(parser_.get(), &Reader::onText);
        // Entities are no part of a property list; declaring them is how a
        // small file grows without bound, and an unknown one would vanish.
        XML_SetEntityDeclHandler(parser_.get(), &Reader::onEntityDeclaration);
        XML_SetSkippedEntityHandler(parser_.get(), &Reader::onSkippedEntity);
        XML_SetParamEntityParsing(parser_.get(), XML_PARAM_ENTITY_PARSING_NEVER);
    }

    std::optional<PropertyList> read(std::string_view bytes) {
        // XML_Parse takes its length as an int, so large input goes in pieces of 1 MiB, and tags
        // or text may be split between two calls.
        constexpr std::size_t chunk = 1 << 20;
        // The body runs once even for empty input, so that expat gets its final call and reports
        // the missing root element.
        do {
            const std::size_t n = std::min(chunk, bytes.size());
            const bool last = n == bytes.size();
            if (XML_Parse(parser_.get(), bytes.data(), int(n), last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK ||
                failed_) {
                return std::nullopt;
            }
            bytes.remove_prefix(n);
        } while (!bytes.empty());
        if (!result_) return std::nullopt;
        return std::move(result_);
    }

private:
    void fail() {
        // Stops for good, not to resume. Expat may still deliver a callback or two after this,
        // which is why the handlers test failed_ first.
        if (!failed_) XML_StopParser(parser_.get(), XML_FALSE);
        failed_ = true;
    }

    static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**) {
        static_cast<Reader*>(self)->start(name);
    }
    static void XMLCALL onEnd(void* self, const XML_Char*) { static_cast<Reader*>(self)->end(); }
    static void XMLCALL onText(void* self, const XML_Char* text, int length) {
        static_cast<Reader*>(self)->characters(std::string_view(text, std::size_t(length)));
    }
    static void XMLCALL onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                            const XML_Char*, const XML_Char*, const XML_Char*) {
        static_cast<Reader*>(self)->fail();
    }
    static void XMLCALL onSkippedEntity(void* self, const XML_Char*, int) { static_cast<Reader*>(self)->fail(); }

    void start(std::string_view name) {
        if (failed_) return;
        const auto element = elementNamed(name);
        // The stack still lacks the new element but already counts the plist, so elements may nest
        // maximumDepth levels below the plist and no deeper.
        if (!element || stack_.size() > std::size_t(PropertyList::maximumDepth)) return fail();
        if (stack_.empty()) {
            if (*element != Element::plist || result_) return fail();
        } else {
            Frame& parent = stack_.back();
            // A plist can only be the root, and nothing may stand inside a leaf or a key.
            if (*element == Element::plist || holdsText(parent.element)) return fail();
            // A plist holds a single value, so a second one is refused.
            if (parent.element == Element::plist && parent.value) return fail();
            // The two sides are equal in both wrong cases: a key while another waits for its value
            // (both true), and a value with no key before it (both false).
            if (parent.element == Element::dict && (*element == Element::key) == parent.pendingKey.has_value()) {
                return fail();  // keys and values must alternate, starting with a key
            }
            if (parent.element != Element::dict && *element == Element::key) return fail();
        }
        stack_.emplace_back(*element);
    }

    void characters(std::string_view text) {
        if (failed_ || stack_.empty()) return;
        Frame& frame = stack_.back();
        if (holdsText(frame.element)) {
            // Expat may deliver one run of text in several calls, so each piece is appended and
            // nothing is read from the text until the closing tag.
            frame.text += text;
        } else if (!std::all_of(text.begin(), text.end(), isXMLSpace)) {
            // Between the tags of a container only white space may stand.
            fail();
        }
    }

    void end() {
        if (failed_) return;
        // There is a frame to pop: expat pairs the tags, and a start() that pushed nothing has set
        // failed_.
        Frame frame = std::move(stack_.back());
        stack_.pop_back();
        if (frame.element == Element::key) {
            // start() lets a key stand only in a dictionary, so the frame below exists and is that
            // dictionary.
            stack_.back().pendingKey = std::move(frame.text);
            return;
        }
        std::optional<PropertyList> value = valueOf(frame);
        // Covers text that does not read as its type, a dictionary ending on a key, and an empty
        // plist.
        if (!value) return fail();
        // Only a plist can be outermost, so this value is the whole document's.
        if (stack_.empty()) {
            result_ = std::move(value);
            return;
        }
        Frame& parent = stack_.back();
        switch (parent.element) {
        case Element::plist: parent.value = std::move(value); break;
        case Element::array: parent.elements.push_back(std::move(*value)); break;
        case Element::dict:
            // A repeated key would lose one of its values on the next write.
            if (!parent.members.emplace(std::move(*parent.pendingKey), std::move(*value)).second) return fail();
            // Moving the string out leaves the optional still holding one, so without the reset
            // the next key would be refused.
            parent.pendingKey.reset();
            break;
        default: return fail();
        }
    }

    // Moves the contents out of the frame, which end() has already taken off the stack and does
    // not use again.
    static std::optional<PropertyList> valueOf(Frame& frame) {
        switch (frame.element) {
        case Element::plist: return std::move(frame.value);
        case Element::dict:
            if (frame.pendingKey) return std::nullopt;  // a last key without its value
            return PropertyList::dictionary(std::move(frame.members));
        case Element::array: return PropertyList::array(std::move(frame.elements));
        case Element::string: return PropertyList::string(std::move(frame.text));
        case Element::integer: return integerValue(frame.text);
        case Element::real: return realValue(frame.text);
        case Element::date: return dateValue(frame.text);
        case Element::data: return dataValue(frame.text);
        case Element::trueValue:
        case Element::falseValue:
            // White space between the tags is allowed; other text is not.
            if (!trimmed(frame.text).empty()) return std::nullopt;
            return PropertyList::boolean(frame.element == Element::trueValue);
        // Not reached from end(), which deals with keys before it asks for a value.
        case Element::key: return std::nullopt;
        }
        return std::nullopt;
    }

    std::unique_ptr<std::remove_pointer_t<XML_Parser>, ParserDeleter> parser_;
    std::vector<Frame> stack_;
    std::optional<PropertyList> result_;
    bool failed_ = false;
};

}  // namespace

// Each call makes its own Reader, since the parser, stack and result serve a single document.
std::optional<PropertyList> read(std::string_view bytes) { return Reader().read(bytes); }

}  // namespace quillmere::XMLPropertyListReader

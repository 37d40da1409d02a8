/*
 * Tests the short pairing code in its three forms: drawn from random words, grouped for display,
 * and normalised from what a person typed. Generated codes must already be in normal form, and the
 * separator added for display must disappear when the text is normalised.
 */
#include "SyncCore/Secure/PairingCode.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmere {
namespace {

struct NormaliseCase {
    std::string typed;
    std::optional<std::string> code;
};

TEST(PairingCode, NormalisesTypedText) {
    const NormaliseCase cases[] = {
        {"ABCD1234", "ABCD1234"},
        {"  abcd-1234  ", "ABCD1234"},
        {"abcd\t12 34", "ABCD1234"},
        {"-a-b-c-d-1-2-3-4-", "ABCD1234"},
        {"oOiIlL00", "001111" "00"},
        {"Z9XY-WVTS", "Z9XYWVTS"},
        {"ABCU1234", std::nullopt},       // U is not a symbol
        {"abcu1234", std::nullopt},
        {"ABCD123", std::nullopt},        // seven symbols
        {"ABCD12345", std::nullopt},      // nine symbols
        {"AB CD-12 34 5", std::nullopt},
        {"ABCD\n1234", std::nullopt},     // a line feed anywhere
        {"ABCD1234\n", std::nullopt},
        {"ABCD\xC2\xA0" "1234", std::nullopt},  // a non-breaking space
        {"ABCD_1234", std::nullopt},
        {"ABCD.1234", std::nullopt},
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"\xC3\x9F" "ABCDEF", "SSABCDEF"},  // ß upper-cases to two symbols
        {"\xC3\x9F" "ABCDEFG", std::nullopt},
        {"ABCD\xC3\x89" "123", std::nullopt},  // É is no symbol
        {"\xFF" "ABCD1234", std::nullopt},     // not UTF-8
    };
    for (const auto& c : cases) EXPECT_EQ(PairingCode::normalise(c.typed), c.code) << c.typed;
}

TEST(PairingCode, DisplaysEightCharactersInTwoGroupsAndLeavesOtherLengthsAlone) {
    EXPECT_EQ(PairingCode::display("ABCD1234"), "ABCD-1234");
    EXPECT_EQ(PairingCode::display("abc defg"), "abc -defg");  // not examined
    EXPECT_EQ(PairingCode::display("ABCD123"), "ABCD123");
    EXPECT_EQ(PairingCode::display(""), "");
    EXPECT_EQ(PairingCode::normalise(PairingCode::display("K7M2P9QX")), "K7M2P9QX");
}

TEST(PairingCode, DrawsEachSymbolFromTheTopFiveBitsOfARandomWord) {
    // The index is the word shifted right by 59, leaving five of 64 bits. For (31 << 59) - 1 that
    // gives 30, the symbol 'Y', although all the lower bits are set.
    const std::vector<std::uint64_t> words = {
        0,                          // index 0
        ~std::uint64_t{0},          // index 31
        std::uint64_t{1} << 59,     // index 1
        (std::uint64_t{31} << 59) - 1,  // index 30, just below 31
        std::uint64_t{16} << 59,    // index 16
        (std::uint64_t{1} << 59) - 1,   // index 0: low bits never count
        std::uint64_t{10} << 59,    // index 10
        std::uint64_t{17} << 59,    // index 17
    };
    std::size_t next = 0;
    // `at` throws if a ninth word is asked for.
    const std::string code = PairingCode::generate([&] { return words.at(next++); });
    EXPECT_EQ(next, 8u);  // one word per symbol, none rejected
    EXPECT_EQ(code, "0Z1YG0AH");
}

// Chi-square with 31 degrees of freedom: 90 is exceeded by chance with a
// probability of about 1e-7.
double chiSquare(const std::array<long, 32>& counts, double expected) {
    // Each symbol adds its squared deviation over the expected count: 25100 seen where 25000 are
    // expected adds 10000 / 25000 = 0.4.
    double sum = 0;
    for (const long count : counts) sum += (count - expected) * (count - expected) / expected;
    return sum;
}

TEST(PairingCode, GeneratedCodesAreCanonicalAndTheirSymbolsUniform) {
    constexpr int codes = 100'000;
    std::array<std::array<long, 32>, 8> perPosition{};
    std::array<long, 32> overall{};
    for (int i = 0; i < codes; ++i) {
        const std::string code = PairingCode::generate();
        ASSERT_EQ(code.size(), PairingCode::length);
        ASSERT_EQ(PairingCode::normalise(code), code) << code;
        for (std::size_t p = 0; p < code.size(); ++p) {
            const auto index = PairingCode::alphabet.find(code[p]);
            // Must stop the test here, because the index is used on the arrays next.
            ASSERT_NE(index, std::string_view::npos);
            ++perPosition[p][index];
            ++overall[index];
        }
    }
    EXPECT_LT(chiSquare(overall, codes * 8 / 32.0), 90.0);
    // Each position is tested alone (3125 expected per symbol), since opposite skews at two
    // positions could cancel out in the total.
    for (std::size_t p = 0; p < 8; ++p) EXPECT_LT(chiSquare(perPosition[p], codes / 32.0), 90.0) << "position " << p;
}

TEST(PairingCode, SymbolsAreTheAlphabetInOrder) {
    const auto& symbols = PairingCode::symbols();
    // Order matters as well as membership, because generation picks symbols by index. I, L, O and
    // U are absent, which leaves 32.
    EXPECT_EQ(std::string(symbols.begin(), symbols.end()), "0123456789ABCDEFGHJKMNPQRSTVWXYZ");
}

}  // namespace
}  // namespace quillmere

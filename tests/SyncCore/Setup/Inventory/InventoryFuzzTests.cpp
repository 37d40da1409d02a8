// Damaged and hostile input for the inventory's readers: every mutation of a
// valid document either reads or is refused with the reader's error, in time
// bounded by its size; no Brewfile text crashes the parser, and nothing the
// parser gives from a hostile line is judged safe unless it is plain.

#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "SyncCore/Setup/Inventory/InventoryDecodingError.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <gtest/gtest.h>

#include <random>

namespace quillmere {
namespace {

std::string sampleDocument() {
    MachineInventory inventory(
        MachineID("A-B"), "Mac", "14.0.0", "arm64", Date{std::chrono::milliseconds{1'700'000'000'000}},
        {AppRecord("com.x", "X", "1", AppRoot::user, "V/X.app", "V", AppSource::homebrewCask("x"), true)},
        ToolInventory(true, HomebrewInfo("/opt/homebrew", "4"), {BrewfileEntry(BrewfileEntry::Kind::cask, "x", "cask \"x\"")}),
        {{"dock", "{\"a\":[1,2.5,null]}"}}, {"w"});
    return inventory.encoded();
}

std::string mutate(std::string text, std::mt19937& random) {
    static const std::string alphabet = "{}[]\":,\\/ 0123456789.-+eEtrufalsn\x01\xC3\xA9\xFF";
    const int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !text.empty(); ++i) {
        const std::size_t at = random() % text.size();
        switch (random() % 4) {
        case 0: text.erase(at, 1 + random() % 8); break;
        case 1: text.insert(at, 1, alphabet[random() % alphabet.size()]); break;
        case 2: text[at] = alphabet[random() % alphabet.size()]; break;
        default: text.insert(at, text.substr(random() % text.size(), random() % 16)); break;
        }
    }
    return text;
}

TEST(InventoryFuzzTest, MutatedDocumentsReadOrAreRefused) {
    const std::string document = sampleDocument();
    std::mt19937 random(20261216);
    int read = 0;
    for (int round = 0; round < 20000; ++round) {
        const std::string bytes = mutate(document, random);
        try {
            const MachineInventory inventory = MachineInventory::decode(bytes);
            // Whatever reads, writes again and reads back to itself.
            EXPECT_EQ(MachineInventory::decode(inventory.encoded()), inventory);
            ++read;
        } catch (const InventoryDecodingError&) {
        }
    }
    EXPECT_GT(read, 0);
}

TEST(InventoryFuzzTest, DeepNestingIsRefusedNotOverflowed) {
    std::string deep = "{\"x\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
    EXPECT_THROW(MachineInventory::decode(deep), InventoryDecodingError);
}

TEST(InventoryFuzzTest, BrewfileTextNeverBreaksTheParser) {
    static const std::string alphabet = "brewcaskmptv \t\"'#\\,:;()[]{}`$\n\r\x0b\x01_09\xC2\x85\xE2\x80\xA8";
    std::mt19937 random(42);
    for (int round = 0; round < 5000; ++round) {
        std::string text;
        const std::size_t length = random() % 80;
        for (std::size_t i = 0; i < length; ++i) text += alphabet[random() % alphabet.size()];
        if (round % 2 == 0) text = "brew \"" + text;
        for (const BrewfileEntry& entry : BrewfileParser::parse(text)) {
            if (!BrewfileParser::isSafe(entry)) continue;
            // A safe line carries nothing Ruby would run: no escapes, no
            // interpolation, no control characters, and outside its quoted
            // strings only words, digits, spaces, commas, colons and brackets.
            EXPECT_EQ(entry.line.find('\\'), std::string::npos) << entry.line;
            EXPECT_EQ(entry.line.find("#{"), std::string::npos) << entry.line;
            char quote = 0;
            for (const char c : entry.line) {
                EXPECT_FALSE(static_cast<unsigned char>(c) < 0x20) << entry.line;
                if (quote != 0) {
                    if (c == quote) quote = 0;
                } else if (c == '"' || c == '\'') {
                    quote = c;
                } else {
                    EXPECT_NE(std::string("abcdefghijklmnopqrstuvwxyz_0123456789 ,:[]").find(c), std::string::npos)
                        << entry.line;
                }
            }
            EXPECT_EQ(BrewfileParser::parse(entry.line).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace quillmere

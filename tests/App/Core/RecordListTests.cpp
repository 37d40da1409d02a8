#include "App/Core/Records/ISOCoders.hpp"
#include "App/Core/Records/RecordList.hpp"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <string_view>

namespace quillmere {
namespace {

// Members fetched in one pass must be exactly those the object's own lookup
// finds, whatever else the record holds and however a key is spelled.
TEST(RecordList, FetchedMembersAreThoseTheObjectFinds) {
    constexpr std::array<std::string_view, 5> keys{"K", "date", "id", "kind", "text"};
    const char* documents[] = {
        R"({})",
        R"({"date":"d","id":"i","kind":"k","text":"t"})",
        R"({"id":"i"})",
        // Neighbours of the keys in byte order, before, between and after.
        R"({"":0,"a":1,"dat":2,"datex":3,"i":4,"id":5,"id2":6,"kinc":7,"kind":8,"z":9})",
        R"({"text":"t","zzz":null,"date":1})",
        // Keys outside ASCII: an unrelated one, and KELVIN SIGN, which is "K".
        R"({"d\u00e9j\u00e0":1,"id":"i","kind":"k"})",
        R"({"\u212a":"kelvin","id":"i"})",
        R"({"\u212a":"kelvin","K":"letter"})",
    };
    for (const char* text : documents) {
        const JSONValue document = ISOCoders::decode(text);
        const JSONObject& object = *document.objectValue();
        std::array<const JSONValue*, keys.size()> found{};
        found.fill(&document);  // anything not fetched would show
        RecordList::fetchMembers(object, keys, found);
        for (std::size_t i = 0; i < keys.size(); ++i) {
            EXPECT_EQ(found[i], object.find(keys[i])) << text << " key " << keys[i];
        }
    }
}

TEST(RecordList, ADocumentIsAListOnlyWhenEveryElementIsARecord) {
    const auto readNumber = [](const JSONValue& element) -> std::optional<std::int64_t> { return element.intValue(); };
    EXPECT_EQ(RecordList::decode("[1,2,3]", readNumber), (std::vector<std::int64_t>{1, 2, 3}));
    EXPECT_EQ(RecordList::decode("[]", readNumber), std::vector<std::int64_t>{});
    for (const char* damaged : {"[1,\"2\"]", "{}", "1", "", "[1,2", "[1] [2]"}) {
        EXPECT_EQ(RecordList::decode(damaged, readNumber), std::nullopt) << damaged;
    }
}

}  // namespace
}  // namespace quillmere

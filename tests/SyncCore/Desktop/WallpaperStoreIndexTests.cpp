/*
 * Checks how the wallpaper is read from the property list index in the wallpaper store. The first
 * tests take the steps one by one on indexes built in memory: the type selects an entry, the
 * entry's first choice may name a provider, and that choice's blobs become JSON, or base64 text if
 * JSON would lose something. The fixture tests then write index files into a temporary home and
 * read them through SystemWallpaperBackend, which turns to the scripted screens when the index
 * names no provider.
 */
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Desktop/SystemWallpaperBackend.hpp"
#include "SyncCore/Desktop/WallpaperStoreIndex.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "tests/SyncCore/Desktop/ScriptedScreenWorkspace.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace quillmere {
namespace {

using testkit::ScriptedScreenWorkspace;
using testkit::TemporaryDirectory;
using Dict = PropertyList::Dictionary;

PropertyList dict(Dict members) { return PropertyList::dictionary(std::move(members)); }
PropertyList text(std::string s) { return PropertyList::string(std::move(s)); }

// The bytes of a blob holding a property list.
PropertyList blob(const PropertyList& content) { return PropertyList::data(content.binaryData()); }

// An index whose all-displays settings hold one desktop entry with the given choices.
Dict storeIndex(PropertyList::Array choices, std::optional<PropertyList> optionValues = std::nullopt,
           std::optional<std::string> type = std::nullopt, const std::string& entry = "Linked") {
    Dict content{{"Choices", PropertyList::array(std::move(choices))}};
    // Left out unless given, so a test can tell missing option values from empty ones.
    if (optionValues) content.emplace("EncodedOptionValues", *optionValues);
    // The entry name isn't derived from the type, so a test can put the choices under the entry
    // that the type doesn't select.
    Dict all{{entry, dict({{"Content", dict(std::move(content))}})}};
    if (type) all.emplace("Type", text(*type));
    return {{WallpaperStoreIndex::allKey, dict(std::move(all))}};
}

// A provider wallpaper as the reader accepts it: the Files list is present but empty, and the
// configuration is a property list packed into bytes.
PropertyList aerialChoice() {
    return dict({{"Provider", text("com.apple.wallpaper.choice.aerials")},
                 {"Files", PropertyList::array({})},
                 {"Configuration", blob(dict({{"assetID", text("A1B2")}, {"shuffle", PropertyList::integer(0)}}))}});
}

TEST(WallpaperStoreIndexTest, DesktopEntryFollowsTheType) {
    // Only the exact text "individual" selects Desktop. A missing type, another spelling such as
    // "Individual", or a value that isn't text falls back to Linked.
    const struct {
        std::optional<PropertyList> type;
        const char* entry;
    } cases[] = {
        {text("individual"), "Desktop"},
        {std::nullopt, "Linked"},
        {text("linked"), "Linked"},
        {text("Individual"), "Linked"},
        {PropertyList::integer(1), "Linked"},
    };
    for (const auto& c : cases) {
        Dict all;
        if (c.type) all.emplace("Type", *c.type);
        EXPECT_EQ(WallpaperStoreIndex::desktopEntryKey(all), c.entry);
    }
    // The entry the type does not select is never read.
    EXPECT_TRUE(WallpaperStoreIndex::providerChoice(storeIndex({aerialChoice()}, std::nullopt, "individual", "Desktop")));
    // The aerial is there, but under the entry that isn't selected, so the result is none and not
    // a fallback to the other entry.
    EXPECT_FALSE(WallpaperStoreIndex::providerChoice(storeIndex({aerialChoice()}, std::nullopt, "individual", "Linked")));
    EXPECT_FALSE(WallpaperStoreIndex::providerChoice(storeIndex({aerialChoice()}, std::nullopt, std::nullopt, "Desktop")));
}

TEST(WallpaperStoreIndexTest, ProviderChoiceOnlyForAProviderWallpaper) {
    const auto found = WallpaperStoreIndex::providerChoice(storeIndex({aerialChoice()}));
    ASSERT_TRUE(found);
    EXPECT_EQ(*found, WallpaperChoice::provider("com.apple.wallpaper.choice.aerials",
                                                CanonicalJSON::decode(R"({"assetID":"A1B2","shuffle":0})")));

    const PropertyList image = dict({{"Provider", text("com.apple.wallpaper.choice.image")}});
    // Listed files rule a choice out, even when its provider isn't the image one.
    const PropertyList withFiles =
        dict({{"Provider", text("com.apple.wallpaper.choice.sonoma")},
              {"Files", PropertyList::array({dict({{"relative", text("file:///a.jpg")}})})}});
    const PropertyList noProvider = dict({{"Provider", PropertyList::integer(3)}});
    // Only the first choice counts: a valid aerial in second place doesn't help. A part of the
    // wrong type, at whatever level of the index, gives nullopt and not an exception, so the
    // caller can go on to the screens.
    const struct {
        const char* name;
        Dict index;
    } none[] = {
        {"image provider", storeIndex({image})},
        {"files listed", storeIndex({withFiles})},
        {"provider not text", storeIndex({noProvider})},
        {"no choices", storeIndex({})},
        {"first choice not a dictionary", storeIndex({text("x"), aerialChoice()})},
        {"first choice an image", storeIndex({image, aerialChoice()})},
        {"no all-displays settings", Dict{}},
        {"all-displays settings not a dictionary", Dict{{WallpaperStoreIndex::allKey, text("x")}}},
        {"entry not a dictionary", Dict{{WallpaperStoreIndex::allKey, dict({{"Linked", text("x")}})}}},
        {"content not a dictionary", Dict{{WallpaperStoreIndex::allKey, dict({{"Linked", dict({{"Content", PropertyList::array({})}})}})}}},
        {"choices not an array",
         Dict{{WallpaperStoreIndex::allKey, dict({{"Linked", dict({{"Content", dict({{"Choices", aerialChoice()}})}})}})}}},
    };
    for (const auto& c : none) EXPECT_EQ(WallpaperStoreIndex::providerChoice(c.index), std::nullopt) << c.name;
}

TEST(WallpaperStoreIndexTest, BlobsBecomeJSONOnlyWhenNothingIsLost) {
    const PropertyList numbersAndTexts = dict({{"name", text("Sequoia")},
                                               {"speed", PropertyList::real(0.5)},
                                               {"flags", PropertyList::array({PropertyList::boolean(true), PropertyList::integer(7)})}});
    const PropertyList withDate = dict({{"name", text("x")},
                                        {"inner", PropertyList::array({PropertyList::date(PropertyList::AbsoluteTime{1000})})}});
    const PropertyList withData = dict({{"thumb", PropertyList::data("\x01\x02")}});
    const PropertyList withUID = dict({{"ref", PropertyList::uid(3)}});
    const std::string garbage = "not a property list \xff";
    // Builds the expected fallback, an object with the blob's bytes as base64 text. It uses
    // PreferenceValue's own encoding, which is why a fixed text is checked further down: "ab" must
    // give YWI=.
    const auto base64Of = [](const std::string& bytes) {
        return JSONValue::object({{"base64", *PreferenceValue::data(bytes).jsonValue().stringValue()}});
    };

    // A null pointer, an empty blob and a value that isn't data all mean that there is no value,
    // unlike bytes that can't be parsed, which are kept as base64.
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(nullptr), std::nullopt);
    const PropertyList empty = PropertyList::data("");
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&empty), std::nullopt);
    const PropertyList notData = text("abc");
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&notData), std::nullopt);

    const PropertyList binary = blob(numbersAndTexts);
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&binary),
              CanonicalJSON::decode(R"({"flags":[true,7],"name":"Sequoia","speed":0.5})"));
    const PropertyList xml = PropertyList::data(numbersAndTexts.xmlData());
    // The format inside the blob must not show in the result, or the same settings would look
    // different after being saved another way.
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&xml), WallpaperStoreIndex::decodeBlob(&binary));
    const PropertyList scalar = blob(text("plain"));
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&scalar), JSONValue("plain"));

    // One date, data or UID value is enough to send the whole blob as its bytes, even when it sits
    // inside an array, as the date does. Bytes that are no property list are treated the same way
    // and don't throw.
    for (const auto& lossy : {blob(withDate), blob(withData), blob(withUID), PropertyList::data(garbage)}) {
        EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&lossy), base64Of(*lossy.dataValue()));
    }
    EXPECT_EQ(base64Of("ab"), CanonicalJSON::decode(R"({"base64":"YWI="})"));

    // Converted, a blob 123 levels deep made a payload no reader accepts: it travels as its bytes.
    const auto nestedBlob = [](int depth) {
        // Depth 1 is the empty array and each turn of the loop wraps it once more, so a depth of 3
        // gives [[[]]].
        PropertyList value = PropertyList::array({});
        for (int i = 1; i < depth; ++i) value = PropertyList::array({value});
        return blob(value);
    };
    // The deepest blob that is still converted; one level more, below, comes back as base64.
    const PropertyList deepest = nestedBlob(122);
    const auto converted = WallpaperStoreIndex::decodeBlob(&deepest);
    ASSERT_TRUE(converted);
    EXPECT_TRUE(converted->arrayValue());
    const PropertyList tooDeep = nestedBlob(123);
    EXPECT_EQ(WallpaperStoreIndex::decodeBlob(&tooDeep), base64Of(*tooDeep.dataValue()));
    // Puts the converted value where a captured payload holds it. Three objects surround the 122
    // arrays, 125 nested containers in all, and the depth check must still accept them.
    const JSONValue payload = JSONValue::object(
        {{"desktop", JSONValue::object({{"desktopPicture", JSONValue::object({{"configuration", *converted}})}})}});
    EXPECT_NO_THROW(Snapshot::checkPayloadDepth(payload));
}

TEST(WallpaperStoreIndexTest, Lossless) {
    using V = PreferenceValue;
    EXPECT_TRUE(WallpaperStoreIndex::isLossless(V(true)));
    EXPECT_TRUE(WallpaperStoreIndex::isLossless(V(3)));
    EXPECT_TRUE(WallpaperStoreIndex::isLossless(V(2.5)));
    EXPECT_TRUE(WallpaperStoreIndex::isLossless(V("t")));
    EXPECT_TRUE(WallpaperStoreIndex::isLossless(V(V::Array{})));
    EXPECT_FALSE(WallpaperStoreIndex::isLossless(V(Date{})));
    EXPECT_FALSE(WallpaperStoreIndex::isLossless(V::data("x")));
    // The check goes down through arrays and dictionaries: the data value two levels below is
    // found, and it counts even though it is empty.
    EXPECT_FALSE(WallpaperStoreIndex::isLossless(V(V::Array{V(1), V(V::Dict{{"d", V::data("")}})})));
    EXPECT_TRUE(WallpaperStoreIndex::isLossless(V(V::Dict{{"a", V(V::Array{V("x")})}})));
}

class WallpaperStoreFileTest : public ::testing::Test {
protected:
    std::filesystem::path storeFolder() const { return home_.path() / "Library/Application Support/com.apple.wallpaper/Store"; }
    std::filesystem::path indexFile() const { return storeFolder() / "Index.plist"; }
    // Creates the folders as well, so a test that doesn't call this runs with no store at all. A
    // second call replaces the index.
    void writeIndex(const std::string& bytes) {
        std::filesystem::create_directories(storeFolder());
        testkit::writeFile(indexFile(), bytes);
    }
    // A new backend for each call, over the same home and workspace, so changes to the file or the
    // screens between calls are what the next one sees.
    SystemWallpaperBackend backend() { return SystemWallpaperBackend(home_.path().string(), workspace_); }

    TemporaryDirectory home_;
    std::shared_ptr<ScriptedScreenWorkspace> workspace_ = std::make_shared<ScriptedScreenWorkspace>();
};

TEST_F(WallpaperStoreFileTest, ReadsTheProviderFromBinaryAndXMLIndexes) {
    EXPECT_EQ(backend().storeURL(), FileURL::file(indexFile()));
    const PropertyList content = dict(storeIndex({aerialChoice()}, PropertyList::data("")));
    // The file format must make no difference, so the same index is written and read in both.
    for (const std::string& bytes : {content.binaryData(), content.xmlData()}) {
        writeIndex(bytes);
        const auto choice = backend().current();
        ASSERT_TRUE(choice);
        ASSERT_TRUE(choice->providerValue());
        EXPECT_EQ(choice->providerValue()->id, "com.apple.wallpaper.choice.aerials");
        EXPECT_EQ(choice->providerValue()->options, std::nullopt) << "empty option values give none";
    }
    // The index is read first, and the screens are asked only if it names no provider.
    EXPECT_EQ(workspace_->mainThreadRuns, 0) << "a provider wallpaper needs no screen";
}

TEST_F(WallpaperStoreFileTest, WithoutAProviderTheMainScreensPictureIsTheWallpaper) {
    EXPECT_EQ(backend().current(), std::nullopt) << "no index and no screen";

    // The image provider isn't returned as a provider wallpaper, so this index sends the backend
    // on to the screens.
    writeIndex(dict(storeIndex({dict({{"Provider", text("com.apple.wallpaper.choice.image")}})})).binaryData());
    workspace_->screenList = {7, 8};
    workspace_->pictures[7] = {"/Library/Desktop Pictures/Seven.heic", std::nullopt};
    workspace_->pictures[8] = {"/Users/ann/Pictures/eight.jpg",
                               ScreenWorkspace::Options{{ScreenWorkspace::scalingKey, std::uint64_t{2}}}};
    EXPECT_EQ(backend().current(), WallpaperChoice::file("/Library/Desktop Pictures/Seven.heic"))
        << "no main screen: the first screen";
    workspace_->main = 8;
    EXPECT_EQ(backend().current(), WallpaperChoice::file("/Users/ann/Pictures/eight.jpg", WallpaperImageOptions{"centre", {}}));
    // The main screen is still 8 and now has no picture. The result is none, although screen 7 has
    // one: the first screen stands in only when there is no main screen.
    workspace_->pictures[8].path.reset();
    EXPECT_EQ(backend().current(), std::nullopt);

    // An index that is a property list but no dictionary is no index.
    writeIndex(PropertyList::array({}).xmlData());
    workspace_->main = 7;
    EXPECT_EQ(backend().current(), WallpaperChoice::file("/Library/Desktop Pictures/Seven.heic"));
}

TEST_F(WallpaperStoreFileTest, AnUnreadableIndexFailsWithTheStoreText) {
    const std::string path = indexFile().string();
    // Cut off in the middle of the dictionary. A damaged index must be reported and not treated as
    // absent, which would silently give the screen's picture instead.
    writeIndex("<?xml version=\"1.0\"?><plist><dict><key>x</key>");
    testkit::expectThrows<DesktopError>([&] {
        backend().current();
    }, [&](const DesktopError& e) {
        EXPECT_EQ(e, DesktopError::wallpaperStore(path, "not a property list"));
        EXPECT_EQ(e.description(), "wallpaper store " + path + ": not a property list");
    });

    std::filesystem::remove(indexFile());
    std::filesystem::create_directory(indexFile());
    testkit::expectThrows<DesktopError>([&] {
        backend().current();
    }, "wallpaper store " + path + ": not a regular file");

    std::filesystem::remove(indexFile());
    // Opening a FIFO for reading normally blocks until a writer appears, so the file's kind has to
    // be known before a blocking open, or this test would hang. The assertion matters because with
    // no file at the path, current() would return nullopt and not throw.
    ASSERT_EQ(::mkfifo(indexFile().c_str(), 0600), 0);
    EXPECT_THROW(backend().current(), DesktopError) << "a FIFO is refused, not waited on";
}

}  // namespace
}  // namespace quillmere

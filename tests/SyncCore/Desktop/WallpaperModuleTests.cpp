/*
 * Checks how WallpaperModule turns the current wallpaper into a canonical JSON payload, and a
 * payload back into a wallpaper change. The first tests run the module over a fake backend that
 * scripts the current choice, the existing files and the failures. The fixture tests run it over
 * SystemWallpaperBackend with a temporary home folder and scripted screens. In both, a picture
 * travels under desktop, then desktopPicture: capture writes it, apply compares it with the
 * current choice before setting it, and note explains why it can't be shown. The last test covers
 * the backend's conversions between screen options and image options.
 */
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Desktop/SystemWallpaperBackend.hpp"
#include "SyncCore/Desktop/WallpaperModule.hpp"
#include "SyncCore/Desktop/WallpaperStoreIndex.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Modules/SystemSettingsError.hpp"
#include "tests/SyncCore/Desktop/ScriptedScreenWorkspace.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/FakeWallpaperBackend.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

using testkit::FakeWallpaperBackend;
using testkit::ScriptedScreenWorkspace;
using testkit::TemporaryDirectory;

// Expected both as the reason in the error apply throws and as the text note returns, so the two
// must stay word for word the same.
const char* const unsupported = "Aerial and dynamic wallpapers aren't supported in this edition.";

// Fills in only the item and the payload; the other fields keep their defaults.
Snapshot wallpaperSnapshot(JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = "wallpaper";
    snapshot.payload = std::move(payload);
    return snapshot;
}

// Takes the picture as JSON text and doesn't check it, so a test can also pass one that decode
// must reject.
JSONValue payloadWith(const char* picture) {
    return JSONValue::object({{"desktop", JSONValue::object({{"desktopPicture", CanonicalJSON::decode(picture)}})}});
}

// Dereferences both lookups unchecked, so the payload must have the shape that payloadWith builds.
JSONValue pictureOf(const JSONValue& payload) {
    return *payload.member("desktop")->member("desktopPicture");
}

// Notes each provider write in memory and never fails, so a test can see what apply handed over
// without a store on disk.
class RecordingStoreWriter final : public WallpaperStoreWriting {
public:
    struct Call {
        std::string id;
        // An absent value stays distinct from a JSON null, here and in options.
        std::optional<JSONValue> configuration;
        std::optional<JSONValue> options;
        friend bool operator==(const Call&, const Call&) = default;
    };
    void writeProvider(const std::string& id, const std::optional<JSONValue>& configuration,
                       const std::optional<JSONValue>& options) override {
        calls.push_back({id, configuration, options});
    }
    std::vector<Call> calls;
};

// The expected folder URL is built once, before the folder exists, and compared again after it is
// created. A URL whose form depended on what is on disk would fail one of the two checks.
TEST(WallpaperModuleTest, ContractConstantsAndTheStoreWatchedAsAFolder) {
    TemporaryDirectory home;
    WallpaperModule module(std::make_shared<FakeWallpaperBackend>(), home.path().string());
    EXPECT_EQ(module.id(), "wallpaper");
    EXPECT_EQ(module.itemID(), "wallpaper");
    EXPECT_EQ(module.displayName(), "Wallpaper");
    EXPECT_EQ(module.pollInterval(), 60.0);
    EXPECT_FALSE(module.requiresAdmin());
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_TRUE(module.restartTargets().empty());

    const auto store = home.path() / "Library/Application Support/com.apple.wallpaper/Store";
    const std::vector<FileURL> expected{FileURL::directory(store)};
    EXPECT_EQ(module.watchPaths(), expected) << "the store does not exist yet";
    std::filesystem::create_directories(store);
    EXPECT_EQ(module.watchPaths(), expected);
}

// A path inside the home folder is written with "~" so that it fits another user's home; paths
// elsewhere stay absolute.
TEST(WallpaperModuleTest, CaptureCarriesHomePicturesHomeRelative) {
    auto backend = std::make_shared<FakeWallpaperBackend>();
    WallpaperModule module(backend, "/Users/ann");
    // With no current wallpaper the desktop object is still there, but has no desktopPicture
    // member.
    EXPECT_EQ(CanonicalJSON::encode(module.capture()), R"({"desktop":{}})");

    // The home prefix counts only at a folder boundary: /Users/annabel/a.png begins with the
    // characters /Users/ann and still stays absolute, while /Users/ann itself becomes "~". Image
    // options that aren't set leave their keys out instead of writing null, and a provider's
    // configuration and options are likewise left out when absent.
    const struct {
        WallpaperChoice choice;
        const char* picture;
    } cases[] = {
        {WallpaperChoice::file("/Users/ann/Pictures/a.jpg", WallpaperImageOptions{"fill", "#0a0b0c"}),
         R"({"file":"~/Pictures/a.jpg","fillColour":"#0a0b0c","scaling":"fill"})"},
        {WallpaperChoice::file("/Library/Desktop Pictures/Sonoma.heic"), R"({"file":"/Library/Desktop Pictures/Sonoma.heic"})"},
        {WallpaperChoice::file("/Users/ann", WallpaperImageOptions{"centre", std::nullopt}), R"({"file":"~","scaling":"centre"})"},
        {WallpaperChoice::file("/Users/annabel/a.png"), R"({"file":"/Users/annabel/a.png"})"},
        {WallpaperChoice::provider("com.apple.wallpaper.choice.aerials", JSONValue::object({{"assetID", "A1"}})),
         R"({"configuration":{"assetID":"A1"},"provider":"com.apple.wallpaper.choice.aerials"})"},
        {WallpaperChoice::provider("p", std::nullopt, JSONValue(3)), R"({"options":3,"provider":"p"})"},
    };
    for (const auto& c : cases) {
        backend->setCurrent(c.choice);
        EXPECT_EQ(CanonicalJSON::encode(module.capture()), std::string(R"({"desktop":{"desktopPicture":)") + c.picture + "}}");
    }
    // A failing backend must surface as an exception. An empty desktop object would be the same
    // payload as having no wallpaper at all.
    backend->failCurrent("store gone");
    EXPECT_THROW(module.capture(), std::runtime_error);
}

TEST(WallpaperModuleTest, DecodeRules) {
    // The trailing slash is deliberate input: "~" must still decode to /Users/bob, and
    // "~/Pictures/a.jpg" must not gain a double slash.
    WallpaperModule module(std::make_shared<FakeWallpaperBackend>(), "/Users/bob/");
    WallpaperModule rootHome(std::make_shared<FakeWallpaperBackend>(), "/");
    // Only "~" alone or "~/" is expanded, so "~bob/a.jpg" is kept as it stands. Image options
    // exist only when scaling is text: a fill colour without it, or beside the number 1, is
    // dropped, while a bad colour beside a good scaling loses only the colour. A text file wins
    // over a provider; a file of another type, such as 5, lets the provider count. A configuration
    // of null decodes to a JSON null, not to an absent value.
    const struct {
        const char* picture;
        WallpaperChoice choice;
    } cases[] = {
        {R"({"file":"~/Pictures/a.jpg","scaling":"fill","fillColour":"#0a0b0c"})",
         WallpaperChoice::file("/Users/bob/Pictures/a.jpg", WallpaperImageOptions{"fill", "#0a0b0c"})},
        {R"({"file":"~"})", WallpaperChoice::file("/Users/bob")},
        {R"({"file":"~bob/a.jpg"})", WallpaperChoice::file("~bob/a.jpg")},
        {R"({"file":"/Library/Desktop Pictures/x.heic","scaling":"tile"})",
         WallpaperChoice::file("/Library/Desktop Pictures/x.heic", WallpaperImageOptions{"tile", std::nullopt})},
        {R"({"file":"/a.jpg","fillColour":"#ffffff"})", WallpaperChoice::file("/a.jpg")},
        {R"({"file":"/a.jpg","scaling":1,"fillColour":"#ffffff"})", WallpaperChoice::file("/a.jpg")},
        {R"({"file":"/a.jpg","scaling":"fit","fillColour":7})", WallpaperChoice::file("/a.jpg", WallpaperImageOptions{"fit", std::nullopt})},
        {R"({"file":"/a.jpg","provider":"p"})", WallpaperChoice::file("/a.jpg")},
        {R"({"file":5,"provider":"p","configuration":null})", WallpaperChoice::provider("p", JSONValue(nullptr))},
        {R"({"provider":"p","options":{"x":[1]}})", WallpaperChoice::provider("p", std::nullopt, CanonicalJSON::decode(R"({"x":[1]})"))},
    };
    for (const auto& c : cases) EXPECT_EQ(module.decode(CanonicalJSON::decode(c.picture)), c.choice) << c.picture;
    // With "/" as home, "~/a.jpg" must give "/a.jpg" and not "//a.jpg", and "~" must give "/" and
    // not an empty path.
    EXPECT_EQ(rootHome.decode(CanonicalJSON::decode(R"({"file":"~/a.jpg"})")), WallpaperChoice::file("/a.jpg"));
    EXPECT_EQ(rootHome.decode(CanonicalJSON::decode(R"({"file":"~"})")), WallpaperChoice::file("/"));

    // A member of the wrong type counts as missing, so a null file beside a numeric provider gives
    // the same reason as an empty object.
    const struct {
        const char* picture;
        const char* reason;
    } malformed[] = {
        {R"("~/a.jpg")", "desktopPicture is not an object"},
        {R"([])", "desktopPicture is not an object"},
        {R"({})", "desktopPicture has neither file nor provider"},
        {R"({"file":null,"provider":3})", "desktopPicture has neither file nor provider"},
    };
    for (const auto& c : malformed) {
        SCOPED_TRACE(c.picture);
        testkit::expectThrows<ModuleError>([&] {
            module.decode(CanonicalJSON::decode(c.picture));
        }, [&](const ModuleError& e) {
            EXPECT_EQ(e, ModuleError::malformedPayload("wallpaper", c.reason));
        });
    }
}

TEST(WallpaperModuleTest, ApplySetsAnExistingPictureUnlessItIsAlreadyShown) {
    // Starts on another picture, so that the first apply is a real change.
    auto backend = std::make_shared<FakeWallpaperBackend>(WallpaperChoice::file("/Users/bob/old.jpg"));
    backend->addFile("/Users/bob/Pictures/a.jpg");
    WallpaperModule module(backend, "/Users/bob");
    // This payload is already in the form capture produces, with a home-relative path and a
    // lower-case colour, so it can be compared with the capture below.
    const JSONValue payload = payloadWith(R"({"file":"~/Pictures/a.jpg","scaling":"fill","fillColour":"#0a0b0c"})");

    module.apply(wallpaperSnapshot(payload));
    const std::vector<FakeWallpaperBackend::SetCall> expected{
        {"/Users/bob/Pictures/a.jpg", WallpaperImageOptions{"fill", "#0a0b0c"}}};
    EXPECT_EQ(backend->setFileCalls(), expected);
    // The path was expanded for the backend and must come back shortened to "~".
    EXPECT_EQ(module.capture(), payload);

    module.apply(wallpaperSnapshot(payload));
    EXPECT_EQ(backend->setFileCalls().size(), 1u) << "same picture, same options: no call";

    // Other options are a change.
    module.apply(wallpaperSnapshot(payloadWith(R"({"file":"~/Pictures/a.jpg","scaling":"fit"})")));
    EXPECT_EQ(backend->setFileCalls().size(), 2u);
}

TEST(WallpaperModuleTest, ApplyWithoutAPictureOrWithAMalformedOneChangesNothing) {
    auto backend = std::make_shared<FakeWallpaperBackend>();
    // Makes a query for the current wallpaper throw, so the EXPECT_NO_THROW lines also show that
    // apply returns before asking when there is no picture.
    backend->failCurrent("must not be asked");
    WallpaperModule module(backend, "/Users/bob");
    EXPECT_NO_THROW(module.apply(wallpaperSnapshot(CanonicalJSON::decode(R"({"desktop":{}})"))));
    // A desktop that isn't an object holds no picture, so the empty and otherwise malformed
    // desktopPicture inside the array is not reported.
    EXPECT_NO_THROW(module.apply(wallpaperSnapshot(CanonicalJSON::decode(R"({"desktop":[{"desktopPicture":{}}]})"))));
    EXPECT_NO_THROW(module.apply(wallpaperSnapshot(JSONValue(1))));
    // Here the picture is present but has neither file nor provider. The ModuleError, rather than
    // the scripted failure, shows that decoding comes before the question to the backend.
    EXPECT_THROW(module.apply(wallpaperSnapshot(payloadWith(R"({"scaling":"fill"})"))), ModuleError);
    EXPECT_TRUE(backend->setFileCalls().empty());
}

TEST(WallpaperModuleTest, MissingPicturesAreSkippedAndExplained) {
    auto backend = std::make_shared<FakeWallpaperBackend>();
    // The fake is told that this exact path exists, and the picture is still not set: a path with
    // a parent step is skipped even when the file is there.
    backend->addFile("/Users/bob/Pictures/../secret/a.jpg");
    WallpaperModule module(backend, "/Users/bob");
    for (const char* picture : {R"({"file":"~/Pictures/a.jpg"})", R"({"file":"/Library/Desktop Pictures/x.heic"})",
                                R"({"file":"~/Pictures/../secret/a.jpg"})"}) {
        // A missing picture is no error for apply. The user learns of it through note, checked
        // below.
        EXPECT_NO_THROW(module.apply(wallpaperSnapshot(payloadWith(picture)))) << picture;
    }
    EXPECT_TRUE(backend->setFileCalls().empty());

    const std::vector<std::string> path{"desktop", "desktopPicture"};
    // A note is given only for the exact path desktop, desktopPicture; the parent and the file
    // member below it get none. A picture below the home folder is called personal and shown with
    // "~", whether it arrived as ~/Pictures/a.jpg or as /Users/bob/Pictures/a.jpg. The home folder
    // itself, "~", gets the general text. A picture that doesn't decode, or no remote value, gives
    // no note instead of throwing.
    const struct {
        std::vector<std::string> path;
        std::optional<JSONValue> remote;
        std::optional<std::string> note;
    } cases[] = {
        {path, CanonicalJSON::decode(R"({"file":"~/Pictures/a.jpg"})"),
         "Your wallpaper is a personal image (~/Pictures/a.jpg) that isn't on this Mac yet. "
         "Copy it to the same place here, then apply again."},
        {path, CanonicalJSON::decode(R"({"file":"/Users/bob/Pictures/a.jpg"})"),
         "Your wallpaper is a personal image (~/Pictures/a.jpg) that isn't on this Mac yet. "
         "Copy it to the same place here, then apply again."},
        {path, CanonicalJSON::decode(R"({"file":"/Library/Desktop Pictures/x.heic"})"),
         "The other Mac's wallpaper (/Library/Desktop Pictures/x.heic) isn't on this Mac, so it can't be used here."},
        {path, CanonicalJSON::decode(R"({"file":"~"})"),
         "The other Mac's wallpaper (~) isn't on this Mac, so it can't be used here."},
        {path, CanonicalJSON::decode(R"({"scaling":"fill"})"), std::nullopt},
        {path, std::nullopt, std::nullopt},
        {{"desktop"}, CanonicalJSON::decode(R"({"file":"/x.jpg"})"), std::nullopt},
        {{"desktop", "desktopPicture", "file"}, JSONValue("/x.jpg"), std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(module.note(c.path, c.remote), c.note);

    backend->addFile("/Users/bob/Pictures/a.jpg");
    // Once the file exists there is nothing to explain, so the same value gives no note.
    EXPECT_EQ(module.note(path, CanonicalJSON::decode(R"({"file":"~/Pictures/a.jpg"})")), std::nullopt);
}

TEST(WallpaperModuleTest, ProviderWallpapersNeedAWriter) {
    auto backend = std::make_shared<FakeWallpaperBackend>(WallpaperChoice::file("/Users/bob/a.jpg"));
    // The base64 object in options has to reach the writer as this JSON object; the module doesn't
    // turn it into bytes.
    const JSONValue aerial = payloadWith(
        R"({"provider":"com.apple.wallpaper.choice.aerials","configuration":{"assetID":"A1"},"options":{"base64":"AAE="}})");
    const std::vector<std::string> path{"desktop", "desktopPicture"};

    // With no writer, a provider wallpaper is reported as a skipped setting that carries its path
    // and reason, not silently ignored as a missing picture file is.
    WallpaperModule without(backend, "/Users/bob");
    testkit::expectThrows<SystemSettingsError>([&] {
        without.apply(wallpaperSnapshot(aerial));
    }, [&](const SystemSettingsError& e) {
        EXPECT_EQ(e, SystemSettingsError::notApplied(
                         "wallpaper", {SkippedSetting{"wallpaper", path, unsupported, std::nullopt}}));
        // The description puts the display name, Wallpaper, before the reason, although the
        // skipped setting itself holds the identifier wallpaper.
        EXPECT_EQ(e.description(), std::string("This setting wasn't changed (everything else was):\n\xE2\x80\xA2 Wallpaper: ") +
                                       unsupported);
    });
    EXPECT_EQ(without.note(path, pictureOf(aerial)), unsupported);
    // The refusal applies to providers in general, not just to aerials.
    EXPECT_EQ(without.note(path, CanonicalJSON::decode(R"({"provider":"com.apple.wallpaper.choice.sonoma"})")), unsupported);

    auto writer = std::make_shared<RecordingStoreWriter>();
    // Shares the backend with the module above, so the current wallpaper set further down is seen
    // by both.
    WallpaperModule with(backend, "/Users/bob", writer);
    with.apply(wallpaperSnapshot(aerial));
    const std::vector<RecordingStoreWriter::Call> expected{
        {"com.apple.wallpaper.choice.aerials", CanonicalJSON::decode(R"({"assetID":"A1"})"),
         CanonicalJSON::decode(R"({"base64":"AAE="})")}};
    EXPECT_EQ(writer->calls, expected);
    EXPECT_EQ(with.note(path, pictureOf(aerial)),
              "An aerial wallpaper. macOS downloads it the first time it's shown, which can take a few minutes.");
    // With a writer these providers can be set and have no download to announce. An identifier
    // that merely contains "aerials", such as x.aerials.y, doesn't get the aerial text either.
    EXPECT_EQ(with.note(path, CanonicalJSON::decode(R"({"provider":"com.apple.wallpaper.choice.sonoma"})")), std::nullopt);
    EXPECT_EQ(with.note(path, CanonicalJSON::decode(R"({"provider":"x.aerials.y"})")), std::nullopt);

    // Already the current wallpaper: neither written nor refused.
    backend->setCurrent(with.decode(pictureOf(aerial)));
    // The comparison with the current choice comes before the need for a writer, so neither module
    // has anything to do here, and the call count stays at the 1 from the earlier apply.
    with.apply(wallpaperSnapshot(aerial));
    EXPECT_EQ(writer->calls.size(), 1u);
    EXPECT_NO_THROW(without.apply(wallpaperSnapshot(aerial)));
}

// The file exists and differs from the current wallpaper, of which there is none, so apply does
// reach the backend's set call, and that error must come out instead of being swallowed like a
// missing file.
TEST(WallpaperModuleTest, SetFailuresPropagate) {
    auto backend = std::make_shared<FakeWallpaperBackend>();
    backend->addFile("/a.jpg");
    backend->failSetFile("permission denied");
    WallpaperModule module(backend, "/Users/bob");
    testkit::expectThrows<DesktopError>([&] {
        module.apply(wallpaperSnapshot(payloadWith(R"({"file":"/a.jpg"})")));
    }, "couldn't set the wallpaper: permission denied");
}

// The module over the system backend on a real home folder: the picture file is
// looked for on disk and set on every scripted screen.
class WallpaperOnDiskTest : public ::testing::Test {
protected:
    // Two screens mean that each successful apply gives two set calls, the number the tests below
    // count. Screen 1 is the main one, so its picture is what capture reports.
    void SetUp() override {
        workspace_->screenList = {1, 2};
        workspace_->main = 1;
        std::filesystem::create_directories(home_ / "Pictures");
        // The content is no real image; the tests need only a regular file at that path.
        testkit::writeFile(home_ / "Pictures/a.jpg", "jpeg");
    }
    // Gives the backend and the module the same home folder, which they must share for "~" to lead
    // to the files made here. Each call builds a new pair, but the workspace is shared, so
    // pictures set through one module are seen by the next.
    WallpaperModule module() {
        return WallpaperModule(std::make_shared<SystemWallpaperBackend>(home_.path().string(), workspace_),
                               home_.path().string());
    }

    TemporaryDirectory home_;
    std::shared_ptr<ScriptedScreenWorkspace> workspace_ = std::make_shared<ScriptedScreenWorkspace>();
};

TEST_F(WallpaperOnDiskTest, OnlyAnExistingRegularFileReachedWithoutParentStepsIsShown) {
    std::filesystem::create_directories(home_ / "Folder.jpg");
    // Other has to exist so that ~/Other/../Pictures/a.jpg leads to a real file on disk; then only
    // the parent step can be the reason for refusing it.
    std::filesystem::create_directories(home_ / "Other");
    // A link to a regular file counts as one, so it is followed and shown.
    std::filesystem::create_symlink(home_ / "Pictures/a.jpg", home_ / "Pictures/link.jpg");
    const struct {
        const char* file;
        bool shown;
    } cases[] = {
        {"~/Pictures/a.jpg", true},
        {"~/Pictures/link.jpg", true},
        {"~/Folder.jpg", false},
        {"~/Other/../Pictures/a.jpg", false},
        {"~/Pictures/missing.jpg", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Clears what the previous case left, so the count belongs to this case alone and no
        // picture from before is taken for the current wallpaper.
        workspace_->setCalls.clear();
        workspace_->pictures.clear();
        auto m = module();
        m.apply(wallpaperSnapshot(payloadWith((std::string(R"({"file":")") + c.file + R"(","scaling":"fit"})").c_str())));
        // One call for each of the two screens, or none at all.
        EXPECT_EQ(workspace_->setCalls.size(), c.shown ? 2u : 0u);
        // Ties note to apply: there is no note exactly when the picture is shown, so the two can't
        // disagree about which files are usable.
        EXPECT_EQ(m.note({"desktop", "desktopPicture"}, CanonicalJSON::decode(std::string(R"({"file":")") + c.file + "\"}")) ==
                      std::nullopt,
                  c.shown);
    }
}

TEST_F(WallpaperOnDiskTest, CapturedPictureRoundTripsThroughTheScreens) {
    auto m = module();
    // Neither the store nor the scripted screens hold a wallpaper yet.
    EXPECT_EQ(CanonicalJSON::encode(m.capture()), R"({"desktop":{}})");
    const JSONValue payload = payloadWith(R"({"file":"~/Pictures/a.jpg","scaling":"fill","fillColour":"#0a0b0c"})");
    m.apply(wallpaperSnapshot(payload));
    ASSERT_EQ(workspace_->setCalls.size(), 2u);
    EXPECT_EQ(workspace_->setCalls[0].screen, 1u);
    EXPECT_EQ(workspace_->setCalls[1].screen, 2u);
    EXPECT_EQ(workspace_->setCalls[0].path, (home_ / "Pictures/a.jpg").string());
    // The options make the whole trip: "fill" is written as scaling 3 with clipping allowed and
    // read back as "fill", and the colour's first channel goes from 0a to 10/255 and back to 0a.
    EXPECT_EQ(m.capture(), payload);
    // The captured picture equals the payload, so applying it again adds no calls to the two
    // already made.
    m.apply(wallpaperSnapshot(payload));
    EXPECT_EQ(workspace_->setCalls.size(), 2u);
}

TEST_F(WallpaperOnDiskTest, TheFirstRefusingScreenStopsTheRest) {
    workspace_->screenList = {1, 2, 3};
    // Of three screens the middle one refuses: screen 1 has been set, screen 2 gives the error,
    // and screen 3 must not be tried.
    workspace_->refusals[2] = "The screen is locked.";
    testkit::expectThrows<DesktopError>([&] {
        module().apply(wallpaperSnapshot(payloadWith(R"({"file":"~/Pictures/a.jpg"})")));
    }, [&](const DesktopError& e) {
        // The screen's own text is carried unchanged in the error, and only the description adds
        // the prefix.
        EXPECT_EQ(e, DesktopError::wallpaperSetFailed("The screen is locked."));
        EXPECT_EQ(e.description(), "couldn't set the wallpaper: The screen is locked.");
    });
    // Only screen 1 is in the list, because the scripted workspace doesn't record a refused call.
    // Nothing is rolled back.
    ASSERT_EQ(workspace_->setCalls.size(), 1u) << "the first screen keeps the new picture";
    EXPECT_EQ(workspace_->setCalls[0].screen, 1u);

    workspace_->screenList.clear();
    EXPECT_NO_THROW(module().apply(wallpaperSnapshot(payloadWith(R"({"file":"~/Pictures/a.jpg"})"))));
}

TEST_F(WallpaperOnDiskTest, AProviderInTheStoreIsCapturedWithItsBlobs) {
    const auto store = home_ / "Library/Application Support/com.apple.wallpaper/Store";
    std::filesystem::create_directories(store);
    using Dict = PropertyList::Dictionary;
    // The configuration is a property list of its own, stored as bytes inside the index. It must
    // come out of capture as plain JSON.
    const PropertyList configuration = PropertyList::dictionary(Dict{{"assetID", PropertyList::string("A1")}});
    const PropertyList index = PropertyList::dictionary(Dict{
        {"AllSpacesAndDisplays",
         PropertyList::dictionary(Dict{
             {"Type", PropertyList::string("individual")},
             {"Desktop",
              PropertyList::dictionary(Dict{
                  {"Content",
                   PropertyList::dictionary(Dict{
                       {"Choices", PropertyList::array({PropertyList::dictionary(Dict{
                                       {"Provider", PropertyList::string("com.apple.wallpaper.choice.aerials")},
                                       {"Configuration", PropertyList::data(configuration.binaryData())}})})},
                       {"EncodedOptionValues", PropertyList::data("")}})}})}})}});
    // Type is "individual", so the Desktop entry is the one read. Its empty EncodedOptionValues
    // must leave no options member in the captured payload.
    testkit::writeFile(store / "Index.plist", index.binaryData());
    EXPECT_EQ(CanonicalJSON::encode(module().capture()),
              R"({"desktop":{"desktopPicture":{"configuration":{"assetID":"A1"},"provider":"com.apple.wallpaper.choice.aerials"}}})");
}

// Reading maps the workspace's numbers and flags to names, and writing maps the names back. The
// two aren't exact inverses: several inputs share one result in each direction.
TEST(SystemWallpaperBackendTest, WorkspaceOptionsBothWays) {
    using Options = ScreenWorkspace::Options;
    using Colour = ScreenWorkspace::Colour;
    const char* scaling = ScreenWorkspace::scalingKey;
    const char* clipping = ScreenWorkspace::allowClippingKey;
    const char* fill = ScreenWorkspace::fillColourKey;
    // Without a numeric scaling there are no options at all, even if clipping is set. Scaling 0
    // and 3 mean the same and clipping decides between "fit" and "fill"; 1 and 2 ignore it.
    // Numbers may be integers or doubles, and a clipping of 1 counts as true, but text counts as
    // false. Colour channels are rounded: 0.5 * 255 = 127.5 becomes 128, hex 80, which gives
    // #0a80ff. A colour that can't be read is dropped and the scaling kept.
    const struct {
        const char* name;
        Options options;
        std::optional<WallpaperImageOptions> expected;
    } reading[] = {
        {"no scaling", Options{{clipping, true}}, std::nullopt},
        {"scaling not a number", Options{{scaling, std::string("1")}}, std::nullopt},
        {"0 without clipping", Options{{scaling, std::uint64_t{0}}}, WallpaperImageOptions{"fit", {}}},
        {"3 without clipping", Options{{scaling, std::uint64_t{3}}, {clipping, false}}, WallpaperImageOptions{"fit", {}}},
        {"0 with clipping", Options{{scaling, std::uint64_t{0}}, {clipping, true}}, WallpaperImageOptions{"fill", {}}},
        {"3 with clipping", Options{{scaling, 3.0}, {clipping, std::uint64_t{1}}}, WallpaperImageOptions{"fill", {}}},
        {"clipping not a number", Options{{scaling, std::uint64_t{3}}, {clipping, std::string("yes")}}, WallpaperImageOptions{"fit", {}}},
        {"1", Options{{scaling, std::uint64_t{1}}, {clipping, true}}, WallpaperImageOptions{"stretch", {}}},
        {"2", Options{{scaling, 2.0}}, WallpaperImageOptions{"centre", {}}},
        {"colour", Options{{scaling, std::uint64_t{2}}, {fill, Colour{std::array<double, 3>{10 / 255.0, 0.5, 1.0}}}},
         WallpaperImageOptions{"centre", "#0a80ff"}},
        {"colour without an sRGB form", Options{{scaling, std::uint64_t{2}}, {fill, Colour{}}}, WallpaperImageOptions{"centre", {}}},
        {"colour not a colour", Options{{scaling, std::uint64_t{2}}, {fill, std::string("#ffffff")}}, WallpaperImageOptions{"centre", {}}},
    };
    for (const auto& c : reading) EXPECT_EQ(SystemWallpaperBackend::imageOptions(c.options), c.expected) << c.name;

    // Takes channels from 0 to 255, as in the hex text, and scales them to the 0 to 1 range that
    // Colour holds.
    const auto rgb = [](double r, double g, double b) { return Colour{std::array<double, 3>{r / 255, g / 255, b / 255}}; };
    // "fit" and "fill" both write scaling 3 and always state the clipping flag, since it alone
    // tells them apart. A name with no counterpart, such as "tile", is written like "fill". A
    // colour needs "#" and exactly six hex digits in either case; a missing "#", the letter g or a
    // seventh digit drops the colour but not the scaling.
    const struct {
        std::optional<WallpaperImageOptions> options;
        Options expected;
    } writing[] = {
        {std::nullopt, Options{}},
        {WallpaperImageOptions{"stretch", {}}, Options{{scaling, std::uint64_t{1}}}},
        {WallpaperImageOptions{"centre", {}}, Options{{scaling, std::uint64_t{2}}}},
        {WallpaperImageOptions{"fit", {}}, Options{{scaling, std::uint64_t{3}}, {clipping, false}}},
        {WallpaperImageOptions{"fill", {}}, Options{{scaling, std::uint64_t{3}}, {clipping, true}}},
        {WallpaperImageOptions{"tile", {}}, Options{{scaling, std::uint64_t{3}}, {clipping, true}}},
        {WallpaperImageOptions{"centre", "#0a0B0c"}, Options{{scaling, std::uint64_t{2}}, {fill, rgb(10, 11, 12)}}},
        {WallpaperImageOptions{"centre", "0a0b0c"}, Options{{scaling, std::uint64_t{2}}}},
        {WallpaperImageOptions{"centre", "#0a0b0g"}, Options{{scaling, std::uint64_t{2}}}},
        {WallpaperImageOptions{"centre", "#0a0b0c0"}, Options{{scaling, std::uint64_t{2}}}},
    };
    for (const auto& c : writing) EXPECT_EQ(SystemWallpaperBackend::workspaceOptions(c.options), c.expected);
}

}  // namespace
}  // namespace quillmere

/*
 * Tests a preferences store that keeps domains as property list files under a home folder, here a
 * temporary one. A write or remove stays pending in the store until synchronize merges it with the
 * file's present content and puts a new file in place. A second store with its own
 * PreferencesFiles plays the part of another process, and several tests go round the store and
 * write or parse the file directly. Much of the rest is about refusal: a domain whose file or name
 * can't be used gives a PreferencesError, and the file keeps its bytes.
 */
#include "SyncCore/Preferences/CFPreferencesStore.hpp"
#include "SyncCore/Preferences/PreferencesError.hpp"
#include "tests/support/PlistUtil.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>
#include <utility>
#include <thread>

namespace quillmere {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using testkit::TemporaryDirectory;

// A fixed identifier lets the tests spell out the names of per-host files.
constexpr const char* hostUUID = "0123ABCD-4567-89EF-0123-456789ABCDEF";

std::string xmlPlist(const std::string& body) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">" + body + "</plist>\n";
}

Date utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0) {
    return Date{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// Gives the description of a PreferencesError, or "no error" so that a missing exception shows up
// as a failed comparison. Other exceptions pass through and fail the test.
std::string errorText(const std::function<void()>& call) {
    try {
        call();
    } catch (const PreferencesError& error) {
        return error.description();
    }
    return "no error";
}

// Takes two digits at a time; a last unpaired digit would be dropped. The detour through hex keeps
// NUL bytes, which a plain string literal would end at.
std::string bytesFromHex(std::string_view hex) {
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16));
    return bytes;
}

// A binary property list of `levels` arrays, each holding the next one twice.
std::string doublingArrays(int levels) {
    // Offsets, references and counts are written as single bytes, so the file must stay small. An
    // array takes 3 bytes, so object i starts at 8 + 3i. With 40 levels the innermost array is at
    // 128 and the offset table at 129; the table offset would outgrow a byte above 82 levels.
    std::string bytes = "bplist00";
    std::string table;
    for (int i = 0; i <= levels; ++i) {
        table += char(bytes.size());
        if (i < levels) {
            // The marker's low half is the number of elements. Both references name object i + 1,
            // so each level doubles the values below it while adding only 3 bytes.
            bytes += {char(0xA2), char(i + 1), char(i + 1)};
        } else {
            // The innermost array is empty, which ends the chain.
            bytes += char(0xA0);
        }
    }
    const std::size_t tableOffset = bytes.size();
    bytes += table;
    // The trailer is 32 bytes with big-endian numbers, which is why the zeros come before each
    // value. For 40 levels the whole file is 129 + 41 + 32 = 202 bytes.
    bytes += std::string(6, '\0') + char(1) + char(1);                 // offset and reference sizes
    bytes += std::string(7, '\0') + char(levels + 1);                 // object count
    bytes += std::string(8, '\0');                                     // the top object is the first
    bytes += std::string(7, '\0') + char(tableOffset);                // where the offsets are
    return bytes;
}

class CFPreferencesStoreTest : public ::testing::Test {
protected:
    fs::path preferences() const { return home.path() / "Library" / "Preferences"; }
    // Each call makes a separate object for the same home folder and host, so stores built on
    // different results share nothing but the files on disk.
    std::shared_ptr<PreferencesFiles> newFiles() const { return std::make_shared<PreferencesFiles>(home.path(), hostUUID); }

    // The order of these members matters: they are initialised from top to bottom, files needs the
    // path of home, and store needs files. The folder is destroyed last.
    TemporaryDirectory home;
    std::shared_ptr<PreferencesFiles> files = newFiles();
    CFPreferencesStore store{files};
};

TEST_F(CFPreferencesStoreTest, ANeverWrittenDomainReadsEmptyAndCreatesNothing) {
    EXPECT_TRUE(store.read("com.example.never").empty());
    EXPECT_TRUE(store.read("ByHost:com.example.never").empty());
    EXPECT_TRUE(store.read("NSGlobalDomain").empty());
    // With nothing pending, synchronize must not even create the folders on the way to the file.
    store.synchronize("com.example.never");
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
}

TEST_F(CFPreferencesStoreTest, SynchronizeWritesABinaryFileThatPlistutilReadsWithTheSameKeysAndTypes) {
    // One value for each kind, with 2.0 next to 48 to show that a real without a fraction doesn't
    // become an integer. The data value gives its length, since the literal begins with a NUL
    // byte.
    const PreferenceValues values{
        {"autohide", true},
        {"tilesize", 48},
        {"magnification-scale", 1.5},
        {"integral", 2.0},
        {"orientation", "left"},
        {"installed", utc(2024, 3, 5, 14, 7, 9)},
        {"blob", PreferenceValue::data(std::string("\x00\xff", 2))},
        {"persistent-apps", PreferenceValue::Array{PreferenceValue::Dict{{"tile-type", "file-tile"}}, 7}},
        {"nested", PreferenceValue::Dict{{"on", false}}},
    };
    store.write("com.example.dock", values);
    const fs::path file = preferences() / "com.example.dock.plist";
    EXPECT_FALSE(fs::exists(file)) << "changes wait for synchronize";

    store.synchronize("com.example.dock");
    const std::string bytes = testkit::readFile(file);
    EXPECT_EQ(bytes.substr(0, 8), "bplist00");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    // Preferences may hold private values, so the new file is readable and writable by its owner
    // alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // Another program reads it back.
    const std::string xml = testkit::plistutilConvert(file, "xml");
    // The fragments for reals stop before the closing tag, so it doesn't matter how many digits
    // the tool prints after 1.5 or 2.
    for (const char* expected : {"<key>autohide</key>\n\t<true/>", "<key>tilesize</key>\n\t<integer>48</integer>",
                                 "<key>magnification-scale</key>\n\t<real>1.5",
                                 "<key>integral</key>\n\t<real>2", "<key>orientation</key>\n\t<string>left</string>",
                                 "<key>installed</key>\n\t<date>2024-03-05T14:07:09Z</date>",
                                 "<key>blob</key>\n\t<data>\n\tAP8=\n\t</data>",
                                 "<key>tile-type</key>\n\t\t\t<string>file-tile</string>",
                                 "<key>on</key>\n\t\t<false/>"}) {
        EXPECT_NE(xml.find(expected), std::string::npos) << expected << "\nin\n" << xml;
    }
    // The fragments above only prove that certain text is present. Parsing the whole output and
    // comparing it also catches additional keys and changed values.
    const auto parsed = PropertyList::parse(xml);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(PreferenceValue::fromPlistObject(*parsed), PreferenceValue(values));

    // And a fresh instance, standing for another process, reads the same values.
    CFPreferencesStore other(newFiles());
    EXPECT_EQ(other.read("com.example.dock"), values);
}

TEST_F(CFPreferencesStoreTest, ReadsAnXMLFileWrittenByHand) {
    testkit::writeFile(preferences() / "com.example.finder.plist", xmlPlist(R"(<dict>
        <key>ShowPathbar</key><true/>
        <key>NewWindowTarget</key><string>PfHm</string>
        <key>FXArrangeGroupViewBy</key><integer>-3</integer>
        <key>Scale</key><real>2.0</real>
        <key>Since</key><date>2024-03-05T14:07:09Z</date>
        <key>Bookmark</key><data>AP8=</data>
        <key>Columns</key><array><dict><key>Width</key><integer>120</integer></dict></array>
    </dict>)"));
    const PreferenceValues expected{
        {"ShowPathbar", true},
        {"NewWindowTarget", "PfHm"},
        {"FXArrangeGroupViewBy", -3},
        {"Scale", 2.0},
        {"Since", utc(2024, 3, 5, 14, 7, 9)},
        {"Bookmark", PreferenceValue::data(std::string("\x00\xff", 2))},
        {"Columns", PreferenceValue::Array{PreferenceValue::Dict{{"Width", 120}}}},
    };
    const auto values = store.read("com.example.finder");
    EXPECT_EQ(values, expected);
    // A real of 2.0 must come back as a Double and not as the integer 2, or the next program to
    // read the domain would find another type.
    EXPECT_EQ(values.at("Scale").kind(), PreferenceValue::Kind::Double);
}

TEST_F(CFPreferencesStoreTest, GlobalAndPerHostDomainsLandInTheirFiles) {
    store.write("NSGlobalDomain", {{"AppleInterfaceStyle", "Dark"}});
    store.synchronize("NSGlobalDomain");
    // The second global name must add to the file the first one made. Each domain is synchronised
    // before the next write, so a file that was replaced instead of merged would lose
    // AppleInterfaceStyle.
    store.write(".GlobalPreferences", {{"AppleShowAllExtensions", true}});
    store.synchronize(".GlobalPreferences");
    store.write("ByHost:com.apple.controlcenter", {{"BatteryShowPercentage", true}});
    store.synchronize("ByHost:com.apple.controlcenter");
    // The same name without the prefix is a domain of its own: its key must not turn up in the
    // per-host file, nor the other way round.
    store.write("com.apple.controlcenter", {{"AnyHost", 1}});
    store.synchronize("com.apple.controlcenter");
    store.write("ByHost:NSGlobalDomain", {{"com.apple.mouse.tapBehavior", 1}});
    store.synchronize("ByHost:NSGlobalDomain");

    // Reads the file without the store, so that a wrong file name can't be hidden by a store that
    // reads from the same wrong place. A file that doesn't parse gives nullopt, which equals none
    // of the expected values.
    const auto onDisk = [](const fs::path& file) {
        const auto object = PropertyList::parse(testkit::readFile(file));
        return object ? PreferenceValue::fromPlistObject(*object) : std::nullopt;
    };
    EXPECT_EQ(onDisk(preferences() / ".GlobalPreferences.plist"),
              PreferenceValue(PreferenceValues{{"AppleInterfaceStyle", "Dark"}, {"AppleShowAllExtensions", true}}));
    EXPECT_EQ(onDisk(preferences() / "ByHost" / (std::string("com.apple.controlcenter.") + hostUUID + ".plist")),
              PreferenceValue(PreferenceValues{{"BatteryShowPercentage", true}}));
    EXPECT_EQ(onDisk(preferences() / "com.apple.controlcenter.plist"), PreferenceValue(PreferenceValues{{"AnyHost", 1}}));
    EXPECT_EQ(onDisk(preferences() / "ByHost" / (std::string(".GlobalPreferences.") + hostUUID + ".plist")),
              PreferenceValue(PreferenceValues{{"com.apple.mouse.tapBehavior", 1}}));
    // The names callers use must not end up as file names, neither the global alias nor the
    // per-host prefix.
    EXPECT_FALSE(fs::exists(preferences() / "NSGlobalDomain.plist"));
    EXPECT_FALSE(fs::exists(preferences() / "ByHost:com.apple.controlcenter.plist"));

    // Both global names address the same domain.
    EXPECT_EQ(store.read(".GlobalPreferences"), store.read("NSGlobalDomain"));
    EXPECT_EQ(store.read("ByHost:.GlobalPreferences"), store.read("ByHost:NSGlobalDomain"));
}

// Files made without a host identifier look this computer's up when a
// per-host domain is first reached, and name its files by it from then on.
TEST_F(CFPreferencesStoreTest, PerHostFilesOfThisComputerCarryItsIdentifierWhenLookedUpLate) {
    const auto late = std::make_shared<PreferencesFiles>(home.path());
    // Hides the fixture's store, whose files already have the fixed identifier.
    CFPreferencesStore store(late);
    store.write("ByHost:com.example.late", {{"Seen", true}});
    store.synchronize("ByHost:com.example.late");

    const std::string thisHost = PreferencesFiles::currentHostUUID();
    EXPECT_EQ(late->hostUUID(), thisHost);
    EXPECT_TRUE(fs::is_regular_file(preferences() / "ByHost" / ("com.example.late." + thisHost + ".plist")));
    // Looking the identifier up late must lead to the same path as passing it in at the start. The
    // read below checks the same through a second store.
    EXPECT_EQ(late->file("com.example.late", PreferencesFiles::Host::current),
              PreferencesFiles(home.path(), thisHost).file("com.example.late", PreferencesFiles::Host::current));
    EXPECT_EQ(
        CFPreferencesStore(std::make_shared<PreferencesFiles>(home.path(), thisHost)).read("ByHost:com.example.late"),
        (PreferenceValues{{"Seen", true}}));
}

TEST_F(CFPreferencesStoreTest, ReadSeesChangesOtherProcessesMade) {
    store.write("com.example.app", {{"mine", 1}});
    store.synchronize("com.example.app");
    EXPECT_EQ(store.read("com.example.app"), (PreferenceValues{{"mine", 1}}));

    // The file is replaced behind the store's back, after the store has already read and written
    // this domain. Values kept from then would lack the key "theirs".
    testkit::writeFile(preferences() / "com.example.app.plist",
                       xmlPlist("<dict><key>mine</key><integer>1</integer><key>theirs</key><string>x</string></dict>"));
    EXPECT_EQ(store.read("com.example.app"), (PreferenceValues{{"mine", 1}, {"theirs", "x"}}));
}

TEST_F(CFPreferencesStoreTest, PendingChangesMergeWithWhatAnotherProcessWroteMeanwhile) {
    CFPreferencesStore other(newFiles());
    store.write("com.example.app", {{"a", 1}, {"shared", "mine"}});
    other.write("com.example.app", {{"b", 2}, {"shared", "theirs"}});
    // The other store goes first, so the file holds b = 2 and shared = "theirs" when the next line
    // merges. Pending changes are laid over that: a is added, b stays, and shared becomes "mine"
    // because the later synchronize wins.
    other.synchronize("com.example.app");
    store.synchronize("com.example.app");
    EXPECT_EQ(other.read("com.example.app"), (PreferenceValues{{"a", 1}, {"b", 2}, {"shared", "mine"}}));

    // The key b came from the other store, and removing it must work all the same. A key that
    // isn't there is ignored.
    store.remove("com.example.app", {"b", "never-there"});
    store.synchronize("com.example.app");
    EXPECT_EQ(other.read("com.example.app"), (PreferenceValues{{"a", 1}, {"shared", "mine"}}));
}

TEST_F(CFPreferencesStoreTest, ThreadsWritingOneDomainLoseNothing) {
    std::vector<std::jthread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([this, t] {
            // Threads 1 and 3 share the fixture's files object, while 0 and 2 make their own. This
            // covers both stores with a common object and stores that meet only at the file.
            CFPreferencesStore own(t % 2 ? files : newFiles());
            for (int i = 0; i < 10; ++i) {
                own.write("com.example.busy", {{"k" + std::to_string(t) + "." + std::to_string(i), i}});
                // Synchronising after each write makes the threads overlap as often as possible.
                // Each round reads the file, merges and replaces it, so two rounds that ran at
                // once without a lock would drop one of the keys.
                own.synchronize("com.example.busy");
            }
        });
    }
    // Clearing the vector joins the threads, so the count is taken after the last write. Four
    // threads with ten distinct keys each make 40.
    threads.clear();
    EXPECT_EQ(CFPreferencesStore(newFiles()).read("com.example.busy").size(), 40u);
}

TEST_F(CFPreferencesStoreTest, KeysNobodyTouchedKeepTheirExactValues) {
    // A date beyond 2038 with a fraction below the millisecond, and a real
    // with many digits, must come through a write of another key unchanged.
    const fs::path file = preferences() / "com.example.keep.plist";
    testkit::writeFile(file, PropertyList::dictionary({
                                 {"far", PropertyList::date(PropertyList::AbsoluteTime{63113904000.000123})},
                                 {"pi", PropertyList::real(3.141592653589793)},
                             })
                                 .binaryData());
    store.write("com.example.keep", {{"new", 1}});
    store.synchronize("com.example.keep");
    // Compares property list objects, not PreferenceValues, so a loss of precision in that
    // conversion can't hide on both sides. Rounded to milliseconds, the fraction 0.000123 would
    // become 0.
    const auto object = PropertyList::parse(testkit::readFile(file));
    ASSERT_TRUE(object);
    EXPECT_EQ(object->dictionaryValue()->at("far"), PropertyList::date(PropertyList::AbsoluteTime{63113904000.000123}));
    EXPECT_EQ(object->dictionaryValue()->at("pi"), PropertyList::real(3.141592653589793));
    EXPECT_EQ(object->dictionaryValue()->at("new"), PropertyList::integer(1));
}

TEST_F(CFPreferencesStoreTest, ADomainHoldingAValueWithNoCaseRefusesEveryChange) {
    const fs::path file = preferences() / "ByHost" / (std::string("com.example.archive.") + hostUUID + ".plist");
    // A UID is valid in a binary property list but has no counterpart among the preference values,
    // so this file parses and still can't be used as a domain.
    const std::string original = PropertyList::dictionary({{"a", PropertyList::integer(1)},
                                                           {"root", PropertyList::uid(1)}})
                                     .binaryData();
    testkit::writeFile(file, original);
    const std::string expected = "Value for 'root' in domain 'ByHost:com.example.archive' is not a property-list type";
    EXPECT_EQ(errorText([&] { store.read("ByHost:com.example.archive"); }), expected);
    // The change concerns only "a", which is an ordinary integer. It is refused because of its
    // neighbour "root", which the error names.
    EXPECT_EQ(errorText([&] { store.write("ByHost:com.example.archive", {{"a", 2}}); }), expected);
    // Even a change without keys is refused, so a caller learns of the problem whether or not it
    // has something to store.
    EXPECT_EQ(errorText([&] { store.write("ByHost:com.example.archive", {}); }), expected);
    EXPECT_EQ(errorText([&] { store.remove("ByHost:com.example.archive", {"a"}); }), expected);
    EXPECT_EQ(errorText([&] { store.remove("ByHost:com.example.archive", {}); }), expected);
    // The refused changes must not have been kept as pending. This call is therefore expected to
    // succeed, and to leave the file byte for byte as it was.
    store.synchronize("ByHost:com.example.archive");
    EXPECT_EQ(testkit::readFile(file), original);
}

TEST_F(CFPreferencesStoreTest, AFileThatIsNoPropertyListIsNeverOverwritten) {
    struct Case {
        const char* name;
        std::string content;
    };
    // The cases range from text that is no property list, through a valid list with the wrong top
    // object, to damage in a single entry. A reader that skipped the bad entry would return the
    // rest as the whole domain, and the next synchronize would then erase what it had skipped.
    const Case cases[] = {
        {"com.example.garbage", "{ this is not a plist"},
        {"com.example.array", xmlPlist("<array><integer>1</integer></array>")},
        {"com.example.cut", PropertyList::dictionary({{"k", PropertyList::string("v")}}).binaryData().substr(0, 20)},
        // Damage the old reader let through and the next change made permanent.
        {"com.example.lastkey", xmlPlist("<dict><key>a</key><integer>1</integer><key>b</key></dict>")},
        {"com.example.trailing", xmlPlist("<dict><key>a</key><true/></dict>") + "<dict/>"},
        {"com.example.integer", xmlPlist("<dict><key>a</key><integer>12abc</integer></dict>")},
        {"com.example.real", xmlPlist("<dict><key>a</key><real>fast</real></dict>")},
        {"com.example.date", xmlPlist("<dict><key>a</key><date>yesterday</date></dict>")},
        // Made with plistlib: {"k\0z": 1, "k": 2}, whose first key was cut to "k".
        {"com.example.nulkey",
         bytesFromHex("62706c6973743030d201020304516b536b007a10021001080d0f1315000000000000010100000000000000050000000000"
                      "0000000000000000000017")},
        // Each array holds the next one twice: 2^40 values once expanded.
        {"com.example.expanding", doublingArrays(40)},
    };
    for (const auto& c : cases) {
        const fs::path file = preferences() / (std::string(c.name) + ".plist");
        // The file is put in place before the store first hears of the domain, so the read has
        // nothing earlier to fall back on.
        testkit::writeFile(file, c.content);
        const std::string expected = std::string("Property list from ") + c.name + ".plist is not a dictionary";
        EXPECT_EQ(errorText([&] { store.read(c.name); }), expected);
        EXPECT_EQ(errorText([&] { store.write(c.name, {{"k", 1}}); }), expected);
        // The comparison is on raw bytes, so even rewriting the same content in another format
        // would fail.
        EXPECT_EQ(testkit::readFile(file), c.content);
    }
    // An empty file holds nothing and counts as an empty domain.
    testkit::writeFile(preferences() / "com.example.empty.plist", "");
    EXPECT_TRUE(store.read("com.example.empty").empty());
}

TEST_F(CFPreferencesStoreTest, AFileThatCannotBeReadRefusesChanges) {
    // A folder where the file belongs exists but can't be read as a file. Taking that for an empty
    // domain would let a write go ahead.
    fs::create_directories(preferences() / "com.example.folder.plist");
    const std::string text = errorText([&] { store.write("com.example.folder", {{"k", 1}}); });
    // Only the part up to the colon is compared, because the reason after it isn't fixed by this
    // test.
    EXPECT_TRUE(text.starts_with("Preferences domain 'com.example.folder' can't be used: ")) << text;
    EXPECT_TRUE(fs::is_directory(preferences() / "com.example.folder.plist"));
}

TEST_F(CFPreferencesStoreTest, NamesThatCouldLeaveThePreferencesFolderAreRefused) {
    struct Case {
        std::string domain;
        const char* reason;
    };
    // The per-host prefix is taken off before the check, so "ByHost:" alone counts as empty and
    // "ByHost:../escape" is caught as well. The last name has an explicit length of 13 to keep its
    // NUL byte, at which a C path would be cut short.
    const Case cases[] = {
        {"", "the name is empty"},
        {"ByHost:", "the name is empty"},
        {"../escape", "the name could lead outside the preferences folder"},
        {"..", "the name could lead outside the preferences folder"},
        {"ByHost:../escape", "the name could lead outside the preferences folder"},
        {"a/b", "the name could lead outside the preferences folder"},
        {"/etc/passwd", "the name could lead outside the preferences folder"},
        {std::string("com.example\0x", 13), "the name could lead outside the preferences folder"},
    };
    for (const auto& c : cases) {
        // The message quotes the domain as the caller gave it, prefix included.
        const std::string expected = "Preferences domain '" + c.domain + "' can't be used: " + c.reason;
        EXPECT_EQ(errorText([&] { store.read(c.domain); }), expected);
        EXPECT_EQ(errorText([&] { store.write(c.domain, {{"k", 1}}); }), expected);
        EXPECT_EQ(errorText([&] { store.remove(c.domain, {"k"}); }), expected);
        // Synchronize has nothing pending here and still refuses the name, so the check comes
        // before the look for changes.
        EXPECT_EQ(errorText([&] { store.synchronize(c.domain); }), expected);
    }
    EXPECT_FALSE(fs::exists(home.path() / "Library"));
    // Names merely starting with a dot are ordinary.
    store.write(".hidden", {{"k", 1}});
    store.synchronize(".hidden");
    EXPECT_TRUE(fs::exists(preferences() / ".hidden.plist"));
}

TEST_F(CFPreferencesStoreTest, AValueNoPropertyListCanHoldIsRefusedBeforeAnythingChanges) {
    store.write("com.example.app", {{"ok", 1}});
    // One bad value refuses the whole call: "good" must not become pending either. The string has
    // a NUL in the middle, so its length is given.
    EXPECT_EQ(errorText([&] { store.write("com.example.app", {{"good", 2}, {"bad", std::string("a\0b", 3)}}); }),
              "Value for 'bad' in domain 'com.example.app' is not a property-list type");
    EXPECT_EQ(errorText([&] {
                  // The byte FF can't occur in UTF-8 text. It sits two levels down, and the error
                  // names the top-level key "nested" rather than the inner "k".
                  store.write("com.example.app", {{"nested", PreferenceValue::Array{PreferenceValue::Dict{{"k", "\xff"}}}}});
              }),
              "Value for 'nested' in domain 'com.example.app' is not a property-list type");
    // Only the earlier write may reach the file; a trace of the refused calls would show up in the
    // read.
    store.synchronize("com.example.app");
    EXPECT_EQ(store.read("com.example.app"), (PreferenceValues{{"ok", 1}}));
}

TEST_F(CFPreferencesStoreTest, AFailedSynchronizeKeepsThePendingChanges) {
    store.write("com.example.app", {{"k", 1}});
    // The preferences folder can't be made: a file stands where it belongs.
    testkit::writeFile(home.path() / "Library", "in the way");
    EXPECT_EQ(errorText([&] { store.synchronize("com.example.app"); }),
              "Failed to synchronise preferences domain 'com.example.app'");
    // With the obstacle gone, synchronising again must be enough, without repeating the write.
    fs::remove(home.path() / "Library");
    store.synchronize("com.example.app");
    // A new store has no pending changes of its own, so it shows what really reached the disk.
    EXPECT_EQ(CFPreferencesStore(newFiles()).read("com.example.app"), (PreferenceValues{{"k", 1}}));
}

TEST_F(CFPreferencesStoreTest, WritingWhatIsAlreadyThereLeavesTheFileAlone) {
    store.write("com.example.app", {{"k", 1}});
    store.synchronize("com.example.app");
    const fs::path file = preferences() / "com.example.app.plist";
    struct stat before {};
    ASSERT_EQ(::stat(file.c_str(), &before), 0);
    // Both calls are real requests, but neither alters the content: k already has this value, and
    // "absent" isn't there to remove.
    store.write("com.example.app", {{"k", 1}});
    store.remove("com.example.app", {"absent"});
    store.synchronize("com.example.app");
    struct stat after {};
    ASSERT_EQ(::stat(file.c_str(), &after), 0);
    // A new version is moved into place as a separate file, which would have a different inode
    // number.
    EXPECT_EQ(before.st_ino, after.st_ino) << "no change, no new file for watchers to report";
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(preferences()), {}), 1);
}

// Counts, through inotify, how often the domain file itself was opened and how
// often a new version was moved into its place.
class FileAccessCounter {
public:
    // Watches the folder and not the file, because a watch follows the inode and would stay with
    // the old file once a new one is moved over it. Folder events also carry the name that take()
    // compares.
    FileAccessCounter(const fs::path& folder, std::string name) : name_(std::move(name)) {
        // Non-blocking, so that take() can read until the queue is empty and then return instead
        // of waiting for another event.
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ < 0 || ::inotify_add_watch(fd_, folder.c_str(), IN_OPEN | IN_MOVED_TO) < 0) {
            throw std::runtime_error("inotify is unavailable");
        }
    }
    ~FileAccessCounter() { ::close(fd_); }
    FileAccessCounter(const FileAccessCounter&) = delete;
    FileAccessCounter& operator=(const FileAccessCounter&) = delete;

    // Events since the last call: {opens, replacements}.
    std::pair<int, int> take() {
        std::pair<int, int> counts{0, 0};
        // The events are read in place through a cast below, so the buffer needs their alignment.
        alignas(struct inotify_event) char buffer[16384];
        for (;;) {
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            // An empty queue gives -1 on a non-blocking descriptor; this is the normal way out of
            // the loop.
            if (n <= 0) return counts;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
                // Events about the folder itself have no name and a length of 0. Comparing names
                // leaves out other files in the folder, such as a temporary one used for the
                // replacement.
                if (event->len > 0 && name_ == event->name) {
                    if (event->mask & IN_OPEN) ++counts.first;
                    if (event->mask & IN_MOVED_TO) ++counts.second;
                }
                // Events vary in size, as len counts the name with its padding. The 22 characters
                // of com.example.once.plist and a NUL are padded to 32 bytes, so with the 16-byte
                // header the next event starts 48 bytes on.
                at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            }
        }
    }

private:
    std::string name_;
    int fd_ = -1;
};

TEST_F(CFPreferencesStoreTest, AWriteReadsAndWritesTheDomainFileOnce) {
    const fs::path file = preferences() / "com.example.once.plist";
    testkit::writeFile(file, PropertyList::dictionary({{"kept", PropertyList::integer(7)}}).binaryData());
    // Created after the file was written, so that the preparation isn't counted.
    FileAccessCounter counter(preferences(), "com.example.once.plist");

    // The calling pattern of the modules: read, write, synchronise.
    EXPECT_EQ(store.read("com.example.once"), (PreferenceValues{{"kept", 7}}));
    store.write("com.example.once", {{"new", 1}});
    store.synchronize("com.example.once");
    // The one open belongs to the read; write and synchronize must work from what it loaded, as
    // long as the file hasn't changed since. The one replacement comes from synchronize.
    EXPECT_EQ(counter.take(), std::make_pair(1, 1)) << "{opens, replacements} of the domain file";

    // What this process wrote last is not read back; another process's version is.
    EXPECT_EQ(store.read("com.example.once"), (PreferenceValues{{"kept", 7}, {"new", 1}}));
    EXPECT_EQ(counter.take(), std::make_pair(0, 0));
    testkit::writeFile(file, PropertyList::dictionary({{"theirs", PropertyList::integer(2)}}).binaryData());
    // Throws away the events caused by the outside write on the line above, so the next count
    // covers the store alone.
    counter.take();
    EXPECT_EQ(store.read("com.example.once"), (PreferenceValues{{"theirs", 2}}));
    store.write("com.example.once", {{"new", 3}});
    store.synchronize("com.example.once");
    EXPECT_EQ(counter.take(), std::make_pair(1, 1));
    // The outside version had neither "kept" nor the old "new", so only its own key and the later
    // write remain.
    EXPECT_EQ(CFPreferencesStore(newFiles()).read("com.example.once"), (PreferenceValues{{"theirs", 2}, {"new", 3}}));
}

TEST(PreferencesFilesTest, HostIdentifierIsAnUpperCaseUUID) {
    const std::string uuid = PreferencesFiles::currentHostUUID();
    ASSERT_EQ(uuid.size(), 36u);
    for (std::size_t i = 0; i < uuid.size(); ++i) {
        // The groups have 8, 4, 4, 4 and 12 digits, which puts the hyphens at these positions: 32
        // digits and 4 hyphens make 36.
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            EXPECT_EQ(uuid[i], '-');
        } else {
            EXPECT_TRUE((uuid[i] >= '0' && uuid[i] <= '9') || (uuid[i] >= 'A' && uuid[i] <= 'F')) << uuid;
        }
    }
    // The value must not change between calls, since it is part of the names of per-host files.
    EXPECT_EQ(PreferencesFiles::currentHostUUID(), uuid);
}

}  // namespace
}  // namespace quillmere

/*
 * Checks a transport that keeps one JSON document per item in the items/ folder of a cloud drive.
 * A push writes the document, a pull waits until the downloader calls the file current and then
 * reads and verifies it, and observe turns changes of file names into item events. Most tests
 * script the downloader and the watcher and move a manual clock by hand, so a pull that has to
 * pause runs on a second thread while the test waits for it to sleep and then advances the time.
 * The live tests at the end use a real folder watch and changes made by shell commands.
 */
#include "SyncCore/Transports/ICloudDriveTransport.hpp"

#include "Platform/CancellationError.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Model/SnapshotError.hpp"
#include "SyncCore/Transports/ICloudUbiquityDownloader.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"
#include "SyncCore/Watchers/FSEventsWatcher.hpp"
#include "tests/support/BoundedWaits.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/ProcessResources.hpp"
#include "tests/support/ShellCommand.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fcntl.h>
#include <future>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using testkit::nextWithin;
using testkit::TemporaryDirectory;
using testkit::tryNext;
using testkit::writeFile;

const MachineID kMac("AAAAAAAA-0000-4000-8000-000000000001");

// Date and machine are fixed, so a pulled snapshot can be compared with one built here. version is
// the counter of kMac in the version vector; the push test uses 2 for the later document.
Snapshot snapshotOf(const std::string& item, JSONValue payload, std::uint64_t version = 1) {
    return Snapshot::make(item, std::move(payload), VersionVector{{{kMac, version}}},
                          Date{std::chrono::milliseconds{1'767'225'600'000}}, kMac);
}

// The exact text a push is expected to leave in the file, and the text tests write when a document
// comes from elsewhere.
std::string documentText(const Snapshot& snapshot) {
    return CanonicalJSON::encode(snapshot.jsonValue());
}

// Dot files are included, so a temporary file left behind shows up. The set hides the unspecified
// order of directory iteration.
std::set<std::string> namesIn(const std::filesystem::path& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// Turns only a TransportError into text; other exceptions pass through to the test. If f returns
// normally, the marker text makes the caller's comparison fail visibly.
template <typename F>
std::string transportErrorOf(F&& f) {
    try {
        f();
    } catch (const TransportError& e) {
        return e.description();
    }
    return "<no transport error>";
}

// The cloud drive as a test scripts it: a file becomes current after a given
// number of checks (or never), and a download request can run an action (to
// bring the document down) or be refused.
class ScriptedDownloader final : public UbiquityDownloader {
public:
    bool isDownloaded(const std::filesystem::path& file) override {
        std::lock_guard lock(mutex_);
        // Counts this check before judging it, and the file is current once the count exceeds the
        // scripted number: 0 lets the first check succeed, 3 the fourth. A file without a script
        // never becomes current.
        const int seen = ++checks_[file];
        const auto after = currentAfter_.find(file);
        return after != currentAfter_.end() && seen > after->second;
    }
    void startDownloading(const std::filesystem::path& file) override {
        std::function<void()> action;
        {
            std::lock_guard lock(mutex_);
            // Recorded before the refusal is looked at, so refused requests count as well.
            requests_.push_back(file);
            if (refusal_) throw std::runtime_error(*refusal_);
            action = onRequest_;
        }
        // Runs with the mutex released. The action may call currentAfter(), which takes the same
        // mutex and would otherwise deadlock.
        if (action) action();
    }

    void currentAfter(const std::filesystem::path& file, int checks) {
        std::lock_guard lock(mutex_);
        currentAfter_[file] = checks;
    }
    // Takes no lock, and neither does onRequest(), so both belong before the pull starts.
    void refuseWith(std::string text) { refusal_ = std::move(text); }
    void onRequest(std::function<void()> action) { onRequest_ = std::move(action); }
    int checks(const std::filesystem::path& file) {
        std::lock_guard lock(mutex_);
        return checks_[file];
    }
    int totalChecks() {
        std::lock_guard lock(mutex_);
        int n = 0;
        for (const auto& entry : checks_) n += entry.second;
        return n;
    }
    std::vector<std::filesystem::path> requests() {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    std::mutex mutex_;
    std::map<std::filesystem::path, int> checks_;
    std::map<std::filesystem::path, int> currentAfter_;
    std::vector<std::filesystem::path> requests_;
    std::optional<std::string> refusal_;
    std::function<void()> onRequest_;
};

// A watcher whose changes the test sends by hand.
class ScriptedWatcher final : public DirectoryWatcher {
public:
    Channel<DirectoryChange> events() override {
        // Each call opens a new channel and keeps its sender, so the first observe is driven
        // through senders[0] and the second through senders[1].
        auto [channel, sender] = Channel<DirectoryChange>::make();
        senders.push_back(sender);
        // A structured binding is not moved implicitly on return, so the move has to be written
        // out.
        return std::move(channel);
    }
    std::vector<Channel<DirectoryChange>::Sender> senders;
};

// Gives each test its own folder, scripted drive, clock and log. Time stands still until a test
// advances the scheduler, so a pull that pauses on the test's own thread would never return.
class ICloudDriveTransportTest : public ::testing::Test {
protected:
    // Polls every 0.1 s. Without a downloader of its own, a test gets the scripted one.
    std::shared_ptr<ICloudDriveTransport> transport(double timeout = 30.0,
                                                    std::shared_ptr<UbiquityDownloader> through = nullptr) {
        return std::make_shared<ICloudDriveTransport>(root, through ? through : downloader, watcher, timeout, 0.1,
                                                      logger, scheduler);
    }
    std::filesystem::path items() const { return root / "items"; }
    bool logged(std::string_view text) const { return logs->contains(LogLevel::debug, text); }

    // Must stay ahead of root, whose initializer calls temp.path(); members are initialized in the
    // order they are declared. The same holds for logs and logger.
    TemporaryDirectory temp;
    std::filesystem::path root = ICloudDriveTransport::iCloudDriveRoot(temp.path(), "Quillmere");
    std::shared_ptr<ScriptedDownloader> downloader = std::make_shared<ScriptedDownloader>();
    std::shared_ptr<ScriptedWatcher> watcher = std::make_shared<ScriptedWatcher>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    std::shared_ptr<RecordingLogHandler> logs = std::make_shared<RecordingLogHandler>();
    Logger logger{"velmora.app", LogLevel::debug, logs};
};

TEST_F(ICloudDriveTransportTest, KnowsWhereTheCloudFoldersAre) {
    EXPECT_EQ(ICloudDriveTransport::iCloudDriveRoot("/Users/ada", "Quillmere"),
              "/Users/ada/Library/Mobile Documents/com~apple~CloudDocs/Quillmere");
    EXPECT_EQ(ICloudDriveTransport::appContainerRoot("/Users/ada", ICloudDriveTransport::appContainerIdentifier),
              "/Users/ada/Library/Mobile Documents/iCloud~com~mossgrange~velmora/Documents");
}

TEST_F(ICloudDriveTransportTest, RefusesWaitsThatAreNoTime) {
    EXPECT_THROW(transport(-1.0), std::invalid_argument);
    // NaN compares false with everything, so a plain test for a negative timeout would let it
    // through.
    EXPECT_THROW(transport(std::nan("")), std::invalid_argument);
    // Zero is valid and means one check without a pause.
    EXPECT_NO_THROW(transport(0.0));
}

TEST_F(ICloudDriveTransportTest, APushReplacesTheDocumentWholeAndLeavesNoTemporaryFile) {
    auto t = transport();
    const Snapshot first = snapshotOf("dock", JSONValue::object({{"tilesize", 48}}));
    const Snapshot second = snapshotOf("dock", JSONValue::object({{"tilesize", 64}}), 2);
    t->push(first, "dock");
    t->push(second, "dock");

    EXPECT_EQ(namesIn(items()), std::set<std::string>{"dock.json"});
    EXPECT_EQ(testkit::readFile(items() / "dock.json"), documentText(second));
    // A pull asks the downloader even about a file this transport has just pushed. Without this
    // line the file would never be current and the pull would pause on a clock nobody advances.
    downloader->currentAfter(items() / "dock.json", 0);
    EXPECT_EQ(t->pull("dock"), second);
}

TEST_F(ICloudDriveTransportTest, APushWithABadNameOrAnUnusableFolderFailsAndKeepsWhatWasThere) {
    auto t = transport();
    const Snapshot snapshot = snapshotOf("dock", JSONValue::object({}));
    // The name is checked before any folder is created, so root still does not exist afterwards.
    EXPECT_THROW(t->push(snapshot, "Dock"), SnapshotError);
    EXPECT_FALSE(std::filesystem::exists(root)) << "an invalid name touches nothing";

    writeFile(items(), "a file where the folder should be");
    EXPECT_TRUE(transportErrorOf([&] { t->push(snapshot, "dock"); })
                    .starts_with("Transport I/O error: Failed to create items directory: "));

    std::filesystem::remove(items());
    // A directory in the document's place cannot be replaced by a file. The push therefore gets as
    // far as its last step and has a temporary file to clean up.
    std::filesystem::create_directories(items() / "dock.json");
    EXPECT_TRUE(transportErrorOf([&] { t->push(snapshot, "dock"); })
                    .starts_with("Transport I/O error: Failed to finalize 'dock': "));
    EXPECT_EQ(namesIn(items()), std::set<std::string>{"dock.json"}) << "the temporary file is removed";
    EXPECT_TRUE(std::filesystem::is_directory(items() / "dock.json"));
}

TEST_F(ICloudDriveTransportTest, APullWithNothingPublishedNeverAsksTheDownloader) {
    auto t = transport();
    EXPECT_EQ(t->pull("dock"), std::nullopt);
    // An empty items/ folder gives the same answer as no folder: nullopt, with no check and no
    // download request.
    std::filesystem::create_directories(items());
    EXPECT_EQ(t->pull("dock"), std::nullopt);
    EXPECT_EQ(downloader->totalChecks(), 0);
    EXPECT_TRUE(downloader->requests().empty());
    // A name that would lead out of items/ is an error, not merely an item nobody has published.
    EXPECT_THROW(t->pull("../dock"), SnapshotError);
}

TEST_F(ICloudDriveTransportTest, APlaceholderIsWaitedForUntilTheTimeOut) {
    // A leading dot and the suffix ".icloud" mark a document that is published but not yet on this
    // machine.
    writeFile(items() / ".dock.json.icloud", "");
    auto t = transport();
    const Date start = scheduler->now();
    auto pulling = std::async(std::launch::async, [&] { return t->pull("dock"); });
    // A check every 0.1 s for 30 s: 300 pauses, then the check at 30 s fails.
    for (int pause = 0; pause < 300; ++pause) {
        // The pull must be asleep before the clock moves. An advance with no sleeper would end no
        // pause, and the counts below would no longer hold.
        ASSERT_TRUE(scheduler->waitForSleepers(1)) << "pause " << pause;
        scheduler->advance(100ms);
    }
    EXPECT_EQ(transportErrorOf([&] { pulling.get(); }), "Timed out waiting for item 'dock' to download");
    EXPECT_EQ(scheduler->now() - start, 30s);
    // One request serves the whole wait, and it names the document, not the placeholder.
    EXPECT_EQ(downloader->requests(), std::vector<std::filesystem::path>{items() / "dock.json"});
    // One check at the start plus one after each of the 300 pauses.
    EXPECT_EQ(downloader->checks(items() / "dock.json"), 301);
}

TEST_F(ICloudDriveTransportTest, WithNoTimeToWaitADownloadFailsAfterOneCheck) {
    writeFile(items() / ".dock.json.icloud", "");
    EXPECT_EQ(transportErrorOf([&] { transport(0.0)->pull("dock"); }),
              "Timed out waiting for item 'dock' to download");
    EXPECT_EQ(downloader->checks(items() / "dock.json"), 1);
}

TEST_F(ICloudDriveTransportTest, AStaleCopyIsReadOnceItIsCurrent) {
    const Snapshot snapshot = snapshotOf("dock", JSONValue::object({{"autohide", true}}));
    writeFile(items() / "dock.json", documentText(snapshot));
    // The fourth check succeeds. Two pauses account for only three checks, because a copy already
    // in place is checked once more than a placeholder, which had 301 checks for 300 pauses above.
    downloader->currentAfter(items() / "dock.json", 3);
    auto t = transport();
    auto pulling = std::async(std::launch::async, [&] { return t->pull("dock"); });
    for (int pause = 0; pause < 2; ++pause) {
        ASSERT_TRUE(scheduler->waitForSleepers(1));
        scheduler->advance(100ms);
    }
    EXPECT_EQ(pulling.get(), snapshot);
    EXPECT_EQ(downloader->requests().size(), 1u);
}

TEST_F(ICloudDriveTransportTest, AWaitForADownloadEndsWhenTheCallerStops) {
    writeFile(items() / ".dock.json.icloud", "");
    auto t = transport();
    std::stop_source stop;
    auto pulling = std::async(std::launch::async, [&] { return t->pull("dock", stop.get_token()); });
    // Stopping only once the pull sleeps proves that the stop ends a pause. The clock never moves
    // here, so nothing else could wake it.
    ASSERT_TRUE(scheduler->waitForSleepers(1));
    stop.request_stop();
    EXPECT_THROW(pulling.get(), CancellationError);
}

TEST_F(ICloudDriveTransportTest, ARefusedDownloadRequestIsAnIOError) {
    writeFile(items() / ".dock.json.icloud", "");
    downloader->refuseWith("quota exceeded");
    // The downloader's own exception text is kept at the end of the message.
    EXPECT_EQ(transportErrorOf([&] { transport()->pull("dock"); }),
              "Transport I/O error: Failed to start downloading 'dock': quota exceeded");
}

TEST_F(ICloudDriveTransportTest, ADocumentThatFailsItsChecksIsCorruptAndStaysInPlace) {
    const Snapshot good = snapshotOf("dock", JSONValue::object({{"tilesize", 48}}));
    JSONValue wrongHash = good.jsonValue();
    // Only the hash is exchanged. The document keeps its form, so comparing the hash with the
    // payload is the one way to notice.
    wrongHash.mutableObject()->set("hash", std::string(64, '0'));
    // The last row is a sound document under the wrong file name: the item named inside must match
    // the item being pulled.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"not JSON", "{\"item\": "},
        {"not a snapshot", "{\"item\":\"dock\"}"},
        {"hash does not match the payload", CanonicalJSON::encode(wrongHash)},
        {"another item's document", documentText(snapshotOf("wallpaper", JSONValue::object({})))},
    };
    downloader->currentAfter(items() / "dock.json", 0);
    auto t = transport();
    for (const auto& c : cases) {
        writeFile(items() / "dock.json", c.bytes);
        SCOPED_TRACE(c.name);
        testkit::expectThrows<TransportError>([&] {
            t->pull("dock");
        }, [&](const TransportError& e) {
            // Each of these failures gives the same error, which names the item and not the cause.
            EXPECT_EQ(e, TransportError::corrupt("dock")) << c.name;
            EXPECT_EQ(e.description(), "Transport document for item 'dock' is corrupt") << c.name;
        });
        // The pull neither deletes nor rewrites a document it rejects.
        EXPECT_EQ(testkit::readFile(items() / "dock.json"), c.bytes) << c.name;
    }
}

TEST_F(ICloudDriveTransportTest, OnlyRegularFilesAreReadFromTheSharedFolder) {
    std::filesystem::create_directories(items());
    // Opening a FIFO for reading blocks until a writer comes, so a pull that did not look at the
    // kind of file would hang here.
    ASSERT_EQ(::mkfifo((items() / "dock.json").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((temp / "elsewhere").c_str(), 0600), 0);
    // The link leads to the second FIFO, so the check has to hold for the target of a link too.
    std::filesystem::create_symlink(temp / "elsewhere", items() / "wallpaper.json");
    auto t = transport(30.0, std::make_shared<LocalFolderDownloader>());

    for (const char* item : {"dock", "wallpaper"}) {
        // Runs apart from the test so that a hang can be noticed after 10 s of real time.
        auto pulling = std::async(std::launch::async, [&] { return transportErrorOf([&] { t->pull(item); }); });
        // A future from std::async waits for its task when destroyed, so a hung pull would also
        // hang the failing test. Opening the FIFO for writing frees the reader, and O_NONBLOCK
        // keeps that open from blocking if no reader is there.
        if (pulling.wait_for(10s) != std::future_status::ready) {
            // Let the stuck reader go before failing.
            ::close(::open((items() / (std::string(item) + ".json")).c_str(), O_WRONLY | O_NONBLOCK));
            FAIL() << item << ": the pull hung on a FIFO";
        }
        const std::string error = pulling.get();
        EXPECT_TRUE(error.starts_with("Transport I/O error: Failed to read '" + std::string(item) + "': ")) << error;
        EXPECT_TRUE(error.ends_with("not a regular file")) << error;
    }
    // One unreadable document fails the whole collection; it is not skipped like an unrecognised
    // name.
    EXPECT_TRUE(transportErrorOf([&] { t->pullAll(); }).ends_with("not a regular file"));
}

TEST_F(ICloudDriveTransportTest, PullAllCollectsDocumentsAndPlaceholdersAndSkipsOtherNames) {
    const Snapshot dock = snapshotOf("dock", JSONValue::object({{"tilesize", 48}}));
    const Snapshot wallpaper = snapshotOf("wallpaper", JSONValue::object({{"screens", JSONValue::array({})}}));
    writeFile(items() / "dock.json", documentText(dock));
    writeFile(items() / ".wallpaper.json.icloud", "");
    writeFile(items() / "Dock.json", documentText(dock));
    writeFile(items() / "notes.txt", "");
    // The line break makes this an invalid item name and also tests how names are logged.
    writeFile(items() / "line\nbreak.json", "");
    downloader->currentAfter(items() / "dock.json", 0);
    // The drive brings the document down when asked.
    downloader->onRequest([&] {
        writeFile(items() / "wallpaper.json", documentText(wallpaper));
        std::filesystem::remove(items() / ".wallpaper.json.icloud");
        downloader->currentAfter(items() / "wallpaper.json", 0);
    });

    const auto all = transport()->pullAll();
    EXPECT_EQ(all, (std::map<std::string, Snapshot>{{"dock", dock}, {"wallpaper", wallpaper}}));
    EXPECT_TRUE(logged("Ignoring unrecognised file in items/: Dock.json"));
    EXPECT_TRUE(logged("Ignoring unrecognised file in items/: notes.txt"));
    // The expected text holds a backslash followed by the letter n, not a line break.
    EXPECT_TRUE(logged("Ignoring unrecognised file in items/: line\\nbreak.json"))
        << "names from the shared folder are logged with control characters escaped";
}

TEST_F(ICloudDriveTransportTest, PullAllFailsWholeWhenOneDownloadTimesOut) {
    writeFile(items() / "dock.json", documentText(snapshotOf("dock", JSONValue::object({}))));
    writeFile(items() / ".wallpaper.json.icloud", "");
    downloader->currentAfter(items() / "dock.json", 0);
    // The dock document is readable, yet no partial result is returned: the time-out of the other
    // item is thrown instead.
    EXPECT_EQ(transportErrorOf([&] { transport(0.0)->pullAll(); }),
              "Timed out waiting for item 'wallpaper' to download");
    std::filesystem::remove_all(root);
    EXPECT_TRUE(transport()->pullAll().empty()) << "no folder, nothing published";
}

TEST(ICloudUbiquityDownloaderTest, AFileIsCurrentUnlessMissingOrStandingInForAPlaceholder) {
    TemporaryDirectory temp;
    ICloudUbiquityDownloader downloader;
    writeFile(temp / "plain.json", "{}");
    EXPECT_TRUE(downloader.isDownloaded(temp / "plain.json"));
    EXPECT_FALSE(downloader.isDownloaded(temp / "missing.json"));
    writeFile(temp / "dock.json", "{}");
    writeFile(temp / ".dock.json.icloud", "");
    // The placeholder wins: a document lying next to it counts as out of date.
    EXPECT_FALSE(downloader.isDownloaded(temp / "dock.json"));
    EXPECT_NO_THROW(downloader.startDownloading(temp / "dock.json"));
}

// One file change and what must come of it: either an event, or no event and a debug line.
// debugLine is null just where an event is expected.
struct MappingCase {
    DirectoryChange change;
    bool placeholderPresent;
    std::optional<TransportEvent> expected;
    const char* debugLine;
};

TEST_F(ICloudDriveTransportTest, ObserveTurnsFileChangesIntoItemEvents) {
    using C = DirectoryChange;
    using E = TransportEvent;
    // When dock.json goes while its placeholder is there, the item is still published, so this is
    // a change and not a removal. A placeholder going away is a change as well, since that happens
    // when its document comes down. Temporary names, names that are no valid item and a
    // placeholder with an empty item name give only a debug line, in which a line break appears
    // escaped.
    const std::vector<MappingCase> cases = {
        {C::changed("dock.json"), false, E::changed("dock"), nullptr},
        {C::changed(".dock.json.icloud"), false, E::changed("dock"), nullptr},
        {C::changed("Dock.json"), false, std::nullopt, "Ignoring unrecognised file change in items/: Dock.json"},
        {C::changed("notes.txt"), false, std::nullopt, "Ignoring unrecognised file change in items/: notes.txt"},
        {C::changed(".dock.json.tmp-6F9619FF-8B86-4011-B42D-00C04FC964FF"), false, std::nullopt,
         "Ignoring unrecognised file change in items/: .dock.json.tmp-6F9619FF-8B86-4011-B42D-00C04FC964FF"},
        {C::changed(".json.icloud"), false, std::nullopt, "Ignoring unrecognised file change in items/: .json.icloud"},
        {C::removed("dock.json"), true, E::changed("dock"), nullptr},
        {C::removed("dock.json"), false, E::removed("dock"), nullptr},
        {C::removed(".dock.json.icloud"), false, E::changed("dock"), nullptr},
        {C::removed(".dock.json.tmp-6F9619FF-8B86-4011-B42D-00C04FC964FF"), false, std::nullopt,
         "Ignoring unrecognised file removal in items/: .dock.json.tmp-6F9619FF-8B86-4011-B42D-00C04FC964FF"},
        {C::removed("evil\nname.json"), false, std::nullopt,
         "Ignoring unrecognised file removal in items/: evil\\nname.json"},
    };
    auto events = transport()->observe();
    // The sender must exist before anything is read from the events.
    ASSERT_EQ(watcher->senders.size(), 1u) << "the watch starts when observe is called";
    auto& changes = watcher->senders[0];
    for (const auto& c : cases) {
        const std::string name = c.change.filename;
        if (c.placeholderPresent) writeFile(items() / ".dock.json.icloud", "");
        // Clears the lines of earlier cases, so a debug line found below belongs to this one.
        logs->clear();
        changes.send(c.change);
        // A recognised change of "sentinel.json" follows every case, so the
        // next event tells whether the case itself made one.
        changes.send(C::changed("sentinel.json"));
        auto first = nextWithin(events);
        ASSERT_TRUE(first) << name;
        if (c.expected) {
            EXPECT_EQ(*first, *c.expected) << name;
            EXPECT_EQ(nextWithin(events), E::changed("sentinel")) << name;
        } else {
            EXPECT_EQ(*first, E::changed("sentinel")) << name;
            EXPECT_TRUE(logged(c.debugLine)) << name;
        }
        // Takes the placeholder away again, so that the next case starts without one.
        std::filesystem::remove_all(items());
    }
    // After the clearing above, the records left are those of the last case, whose file name
    // contains a line break.
    for (const auto& record : logs->records()) {
        EXPECT_EQ(record.message.find('\n'), std::string::npos) << record.message;
    }
}

TEST_F(ICloudDriveTransportTest, TheEventStreamEndsWithTheWatchAndTheWatchEndsWithTheEventStream) {
    auto t = transport();
    auto first = t->observe();
    // When the watch ends, readers see the end of the stream as nullopt and do not wait forever.
    watcher->senders[0].finish();
    EXPECT_EQ(nextWithin(first), std::nullopt);

    {
        // The inner scope destroys the events while the transport lives on, so letting go of the
        // watch cannot depend on the transport's end.
        auto second = t->observe();
        EXPECT_FALSE(watcher->senders[1].isTerminated());
    }
    EXPECT_TRUE(watcher->senders[1].isTerminated()) << "dropping the events lets go of the watch";
}

// The live arrangement: real inotify over items/, changes from other processes.
class ICloudDriveTransportLiveTest : public ICloudDriveTransportTest {
protected:
    std::shared_ptr<ICloudDriveTransport> live() {
        // The default arrangement brings its own watcher, time-out and poll interval, while the
        // manual scheduler still decides when a pause ends.
        return ICloudDriveTransport::makeDefault(root, std::make_shared<ICloudUbiquityDownloader>(), 2.0, logger,
                                                 scheduler);
    }
    // An ASSERT in a helper leaves only the helper, so the test itself carries on after a failed
    // command.
    void shell(const std::string& script) { ASSERT_EQ(testkit::runShell(script), 0) << script; }
    std::string at(const char* name) { return testkit::shellQuoted(items() / name); }
    // File events are held back for a pause on the scheduler before they are passed on. Waiting
    // for that sleeper proves an event has arrived, and advancing 500 ms lets the batch go.
    void releaseBatch() {
        ASSERT_TRUE(scheduler->waitForSleepers(1)) << "no file event arrived";
        scheduler->advance(500ms);
    }
};

TEST_F(ICloudDriveTransportLiveTest, ObservesPublishedDocumentsComingAndGoing) {
    auto t = live();
    // These are the values behind the arithmetic of the time-out test: 30 s at 0.1 s per pause
    // gives 300 pauses.
    EXPECT_EQ(t->downloadTimeout(), 30.0);
    EXPECT_EQ(t->downloadPollInterval(), 0.1);
    std::filesystem::create_directories(root);
    auto events = t->observe();  // before the first push: items/ does not exist yet

    t->push(snapshotOf("dock", JSONValue::object({{"tilesize", 48}})), "dock");
    releaseBatch();
    EXPECT_EQ(nextWithin(events), TransportEvent::changed("dock"));

    // Another Mac's document arrives through the drive, written by another process.
    const std::string text = documentText(snapshotOf("wallpaper", JSONValue::object({})));
    writeFile(temp / "incoming", text);
    shell("cp " + testkit::shellQuoted(temp / "incoming") + " " + at("wallpaper.json"));
    releaseBatch();
    EXPECT_EQ(nextWithin(events), TransportEvent::changed("wallpaper"));
    // No placeholder lies beside the file, so it counts as current at once and the pull needs no
    // pause.
    EXPECT_EQ(t->pull("wallpaper")->item, "wallpaper");

    // Files that are not documents come and go without events.
    shell("printf x > " + at("notes.txt") + " && printf x > " + at(".dock.json.tmp-1"));
    // Releasing after each command keeps the creation and the removal of the same file in separate
    // batches.
    releaseBatch();
    shell("rm " + at(".dock.json.tmp-1"));
    releaseBatch();
    shell("rm " + at("dock.json"));
    releaseBatch();
    // Had notes.txt or the temporary file made an event, it would arrive here ahead of the
    // removal.
    EXPECT_EQ(nextWithin(events), TransportEvent::removed("dock"));
    EXPECT_TRUE(logged("Ignoring unrecognised file change in items/: notes.txt"));
    EXPECT_TRUE(logged("Ignoring unrecognised file removal in items/: .dock.json.tmp-1"));
    EXPECT_EQ(tryNext(events), std::nullopt);
}

TEST_F(ICloudDriveTransportLiveTest, DroppingTheEventsReleasesTheWatchAndItsThreads) {
    auto t = live();
    const auto before = testkit::ProcessResources::current();
    {
        auto events = t->observe();
        // A running watch costs two threads, both of which must be gone at the end.
        EXPECT_EQ(testkit::ProcessResources::current().threads, before.threads + 2);
        writeFile(items() / "dock.json", "{}");
        // The events are dropped while a batch is still waiting, and the clock is not advanced, so
        // the release has to end that pause as well.
        ASSERT_TRUE(scheduler->waitForSleepers(1));
    }
    // Compares the whole record of resources, not just the thread count.
    EXPECT_EQ(testkit::ProcessResources::current(), before);
}

}  // namespace
}  // namespace quillmere

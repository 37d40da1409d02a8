/*
 * Exercises reading and changing the default browser with no real dialog and no real waiting. A
 * fake workspace records change requests with their completions, and a manual scheduler stands in
 * for time, so a test moves a change along by answering a completion or advancing the clock. Where
 * a change has to wait, it runs on a second thread, and the test first lets it send its request
 * and fall asleep before touching the clock. The later tests swap the fake for the XDG workspace,
 * which reads environment variables, then list files and desktop entries under a temporary home.
 * The last one joins module, backend and XDG workspace.
 */
#include "SyncCore/Desktop/BrowserModule.hpp"
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Desktop/WorkspaceBrowserBackend.hpp"
#include "SyncCore/Desktop/XDGBrowserWorkspace.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "tests/support/ExpectThrows.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <sys/stat.h>

namespace quillmere {
namespace {

using namespace std::chrono_literals;
using Outcome = WorkspaceBrowserBackend::Outcome;
using testkit::TemporaryDirectory;
using testkit::writeFile;

// The system's workspace as a test plays it: each change request is held until
// the test answers it, answers it late, or never.
class FakeWorkspace final : public BrowserWorkspace {
public:
    // Keeps its own copy of the completion, so a test can call it at a moment of its choosing,
    // more than once, and even after the wait it belonged to has ended.
    struct Request {
        FileURL app;
        std::string scheme;
        Completion completion;
    };

    // Gives the same handler for whatever URL is asked and notes the URL, so a test can check what
    // the backend probed with.
    std::optional<FileURL> applicationToOpen(std::string_view url) override {
        std::lock_guard guard(mutex_);
        askedURL = std::string(url);
        return handler;
    }
    // An identifier comes back only for the current handler. The handler is tested first because
    // comparing through an empty optional would be undefined.
    std::optional<std::string> bundleIdentifier(const FileURL& appURL) override {
        std::lock_guard guard(mutex_);
        return handler && appURL == *handler ? identifier : std::nullopt;
    }
    // Records the request before answering it, so the order seen by schemes() holds for immediate
    // answers too.
    void setDefaultApplication(const FileURL& appURL, const std::string& scheme, Completion completion) override {
        std::optional<std::string> immediate;
        bool answerNow = false;
        {
            std::lock_guard guard(mutex_);
            requests_.push_back({appURL, scheme, completion});
            if (auto it = immediateAnswers.find(scheme); it != immediateAnswers.end()) {
                answerNow = true;
                immediate = it->second;
            }
            changed_.notify_all();
        }
        // Runs after the lock is released: the completion is the caller's code, and if it led back
        // into this fake it would lock a non-recursive mutex twice. That is why the answer is
        // copied out above.
        if (answerNow) completion(immediate);
    }

    // Blocks (in real time, bounded) until `count` change requests arrived.
    bool waitForRequests(std::size_t count) {
        std::unique_lock lock(mutex_);
        // The predicate counts requests already made, so a request that arrived before this call
        // is not missed. A false result means the limit ran out.
        return changed_.wait_for(lock, 10s, [&] { return requests_.size() >= count; });
    }
    // Returns a copy, so tests can read requests and call completions without the lock while the
    // backend's thread may still be adding more.
    std::vector<Request> requests() {
        std::lock_guard guard(mutex_);
        return requests_;
    }
    std::vector<std::string> schemes() {
        std::vector<std::string> schemes;
        for (const auto& r : requests()) schemes.push_back(r.scheme);
        return schemes;
    }

    // The public fields are written by tests without the mutex, so set them before another thread
    // starts using the fake.
    std::optional<FileURL> handler;
    std::optional<std::string> identifier;
    std::string askedURL;
    // Schemes answered at once, inside the request, with this failure (nothing: success).
    std::map<std::string, std::optional<std::string>> immediateAnswers;

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Request> requests_;
};

const FileURL firefox = FileURL::directory("/Applications/Firefox.app");

struct Fixture {
    // The 120 seconds are what the time-out tests count against, so changing the default changes
    // their sums.
    explicit Fixture(double timeout = 120.0)
        : backend(timeout, workspace, scheduler) {}

    // Runs the change on its own thread, as the engine's task would.
    std::future<void> changeInBackground() {
        // The future carries any exception to whoever calls get(). The lambda holds this, so the
        // fixture must outlive the thread; tests declare the fixture first, and a future from
        // std::async waits for its thread when destroyed.
        return std::async(std::launch::async, [this] { backend.setDefaultBrowser(firefox); });
    }

    // Both must stay declared above backend: members are built in declaration order, and the
    // backend's constructor is handed these two pointers.
    std::shared_ptr<FakeWorkspace> workspace = std::make_shared<FakeWorkspace>();
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    WorkspaceBrowserBackend backend;
};

// get() rethrows on the test's thread what the change threw, and empties the future, so call this
// once per change. A change that succeeds gives a text that matches no expected message.
std::string failureText(std::future<void>& change) {
    try {
        change.get();
    } catch (const DesktopError& error) {
        EXPECT_EQ(error.kind(), DesktopError::Case::browserChangeFailed);
        return error.description();
    }
    return "no error";
}

TEST(WorkspaceBrowserBackendTests, WaitEndsWithWhicheverComesFirst) {
    // Nothing advances this scheduler, so each call below has to return by itself. The 5 second
    // wait ends through its first answer, not through time.
    ManualScheduler scheduler;
    // A zero time-out ends at once unless the answer came inside the start.
    EXPECT_EQ(WorkspaceBrowserBackend::waitForCompletion(0, [](auto) {}, scheduler), Outcome::timedOut());
    EXPECT_EQ(WorkspaceBrowserBackend::waitForCompletion(0, [](auto done) { done(std::nullopt); }, scheduler),
              Outcome::finished(std::nullopt));
    // Only the first answer counts.
    EXPECT_EQ(WorkspaceBrowserBackend::waitForCompletion(
                  5, [](auto done) { done(std::string("declined")); done(std::nullopt); }, scheduler),
              Outcome::finished("declined"));
}

TEST(WorkspaceBrowserBackendTests, AnAnswerFromAnotherThreadEndsTheWaitBeforeTheTimeOut) {
    ManualScheduler scheduler;
    BrowserWorkspace::Completion held;
    // Guards held, which is filled on the waiting thread and called from a third one.
    std::mutex mutex;
    auto wait = std::async(std::launch::async, [&] {
        return WorkspaceBrowserBackend::waitForCompletion(
            120,
            [&](BrowserWorkspace::Completion done) {
                std::lock_guard guard(mutex);
                held = std::move(done);
            },
            scheduler);
    });
    // A registered sleeper shows that the wait has already run its start function, so held is
    // filled by the time the next thread calls it.
    ASSERT_TRUE(scheduler.waitForSleepers(1));
    std::thread([&] {
        std::lock_guard guard(mutex);
        held(std::nullopt);
    }).join();
    // The limit here is real time. The scheduler stands still, so the answer alone has to wake the
    // wait.
    ASSERT_EQ(wait.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(wait.get(), Outcome::finished(std::nullopt));
    EXPECT_EQ(scheduler.now(), ManualClock().now());  // no time had to pass
}

TEST(WorkspaceBrowserBackendTests, AnAnswerAfterTheTimeOutChangesNothing) {
    ManualScheduler scheduler;
    BrowserWorkspace::Completion held;
    auto wait = std::async(std::launch::async, [&] {
        return WorkspaceBrowserBackend::waitForCompletion(
            2.5, [&](BrowserWorkspace::Completion done) { held = std::move(done); }, scheduler);
    });
    ASSERT_TRUE(scheduler.waitForSleepers(1));
    // 2.5 s is 2500 ms: after 2499 ms the wait must still be open, and the one further millisecond
    // lands exactly on the limit, which already counts as timed out.
    scheduler.advance(2499ms);
    EXPECT_EQ(wait.wait_for(0s), std::future_status::timeout);
    scheduler.advance(1ms);
    // Once get() returns, the waiting function has left its stack frame, so a completion called
    // afterwards must own whatever state it touches.
    EXPECT_EQ(wait.get(), Outcome::timedOut());
    held(std::string("too late"));  // the waiter is gone; the late answer must be harmless
    held(std::nullopt);
}

TEST(WorkspaceBrowserBackendTests, ChangesHttpThenHttps) {
    Fixture f;
    // Both schemes are answered inside the request, so the change can run on the test's own thread
    // without the clock moving.
    f.workspace->immediateAnswers = {{"http", std::nullopt}, {"https", std::nullopt}};
    f.backend.setDefaultBrowser(firefox);
    EXPECT_EQ(f.workspace->schemes(), (std::vector<std::string>{"http", "https"}));
    for (const auto& request : f.workspace->requests()) EXPECT_EQ(request.app, firefox);
}

TEST(WorkspaceBrowserBackendTests, ARefusedHttpStopsBeforeHttps) {
    Fixture f;
    // The refusal text passes unchanged from the completion into the error, and description() puts
    // the fixed prefix before it. A request for https would go unanswered here, so the change has
    // to stop at http.
    f.workspace->immediateAnswers = {{"http", "The user declined."}};
    testkit::expectThrows<DesktopError>([&] {
        f.backend.setDefaultBrowser(firefox);
    }, [&](const DesktopError& error) {
        EXPECT_EQ(error, DesktopError::browserChangeFailed("The user declined."));
        EXPECT_EQ(error.description(), "couldn't change the default browser: The user declined.");
    });
    EXPECT_EQ(f.workspace->schemes(), std::vector<std::string>{"http"});
}

TEST(WorkspaceBrowserBackendTests, HttpsGetsItsOwnFullTimeOut) {
    Fixture f;
    auto change = f.changeInBackground();
    ASSERT_TRUE(f.workspace->waitForRequests(1));
    // The request is recorded before the wait goes to sleep, so waiting for the request alone is
    // not enough: the clock could move before the time-out is being counted.
    ASSERT_TRUE(f.scheduler->waitForSleepers(1));
    f.scheduler->advance(100s);
    f.workspace->requests()[0].completion(std::nullopt);  // the user confirmed http late
    ASSERT_TRUE(f.workspace->waitForRequests(2));
    ASSERT_TRUE(f.scheduler->waitForSleepers(1));
    // http used 100 s of its 120 s. https starts at 100 s, so at 219 s it must still be waiting,
    // and it ends at 220 s. A limit shared by both schemes would have run out at 120 s.
    f.scheduler->advance(119s);
    EXPECT_EQ(change.wait_for(0s), std::future_status::timeout);
    // A repeated http answer must not end the https wait.
    f.workspace->requests()[0].completion(std::string("stale"));
    EXPECT_EQ(change.wait_for(0s), std::future_status::timeout);
    f.scheduler->advance(1s);
    EXPECT_EQ(failureText(change),
              "couldn't change the default browser: no answer to macOS's confirmation dialog yet");
    EXPECT_EQ(f.workspace->schemes(), (std::vector<std::string>{"http", "https"}));
}

TEST(WorkspaceBrowserBackendTests, NoAnswerToHttpTimesOutWithoutTryingHttps) {
    // A fraction of a second must survive the conversion to clock time: 0.25 s ends after 250 ms.
    // Rounding down to whole seconds would make it a zero time-out.
    Fixture f(0.25);
    auto change = f.changeInBackground();
    ASSERT_TRUE(f.scheduler->waitForSleepers(1));
    f.scheduler->advance(250ms);
    EXPECT_EQ(failureText(change),
              "couldn't change the default browser: no answer to macOS's confirmation dialog yet");
    EXPECT_EQ(f.workspace->schemes(), std::vector<std::string>{"http"});
    f.workspace->requests()[0].completion(std::nullopt);  // confirmed after all: too late to matter
}

TEST(WorkspaceBrowserBackendTests, RefusesATimeOutNoWaitCanTake) {
    auto workspace = std::make_shared<FakeWorkspace>();
    auto scheduler = std::make_shared<ManualScheduler>();
    // The constructor refuses these, so a bad value fails before any change is requested. NaN
    // needs care because every ordered comparison with it is false, so a plain test for less than
    // zero lets it through.
    for (double bad : {-1.0, std::nan(""), std::numeric_limits<double>::infinity(), 18446744074.0}) {
        EXPECT_THROW(WorkspaceBrowserBackend(bad, workspace, scheduler), std::invalid_argument) << bad;
    }
    // Zero is valid and is the lower bound; a wait with it ends at once, as the first test shows.
    EXPECT_EQ(WorkspaceBrowserBackend(0, workspace, scheduler).confirmationTimeout(), 0.0);
}

TEST(WorkspaceBrowserBackendTests, TheDefaultIsTheIdentifierOfTheAppThatOpensWebLinks) {
    Fixture f;
    // The lookup has two steps, app for a web link and then identifier for that app, and an empty
    // result from either means no default.
    EXPECT_EQ(f.backend.defaultBrowser(), std::nullopt);
    EXPECT_TRUE(f.workspace->askedURL.starts_with("https://")) << f.workspace->askedURL;

    f.workspace->handler = firefox;
    EXPECT_EQ(f.backend.defaultBrowser(), std::nullopt);  // an app without an identifier
    f.workspace->identifier = "org.mozilla.firefox";
    EXPECT_EQ(f.backend.defaultBrowser(), "org.mozilla.firefox");
}

// Sets the variables for one case and puts back what was there.
class EnvironmentCase {
public:
    // Names mapped to nothing are removed from the environment, which differs from setting them to
    // an empty text.
    explicit EnvironmentCase(const std::map<std::string, std::optional<std::string>>& values) {
        for (const auto& [name, value] : values) {
            const char* old = std::getenv(name.c_str());
            // The old value is copied before the variable is changed, because the pointer from
            // getenv may not stay valid after setenv or unsetenv. A null pointer is kept as
            // nothing, so the destructor can unset the name again.
            saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            set(name, value);
        }
    }
    ~EnvironmentCase() {
        for (const auto& [name, value] : saved_) set(name, value);
    }
    // A copy would put the saved values back a second time, perhaps in the middle of a later case.
    EnvironmentCase(const EnvironmentCase&) = delete;
    EnvironmentCase& operator=(const EnvironmentCase&) = delete;

private:
    static void set(const std::string& name, const std::optional<std::string>& value) {
        if (value) {
            ::setenv(name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(name.c_str());
        }
    }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Where the desktop's lists are looked for comes from the freedesktop.org
// base-directory variables: an unset or empty one falls back to its standard
// default, and relative entries are ignored.
TEST(XDGBrowserWorkspaceLocations, TheEnvironmentNamesTheFoldersWithTheStandardDefaults) {
    using Paths = std::vector<std::filesystem::path>;
    struct Case {
        std::string name;
        std::map<std::string, std::optional<std::string>> environment;
        Paths configDirs;
        Paths dataDirs;
        std::vector<std::string> desktops;
    };
    const std::optional<std::string> unset;
    // Every variable the cases use is given a state here, so the settings of the machine running
    // the tests cannot leak in.
    const std::map<std::string, std::optional<std::string>> none{
        {"XDG_CONFIG_HOME", unset}, {"XDG_CONFIG_DIRS", unset},     {"XDG_DATA_HOME", unset},
        {"XDG_DATA_DIRS", unset},   {"XDG_CURRENT_DESKTOP", unset}, {"HOME", "/home/ann"}};
    // Starts from a copy of none and replaces just the named entries, so each case lists only what
    // differs.
    const auto with = [&](std::map<std::string, std::optional<std::string>> changes) {
        auto environment = none;
        for (auto& [name, value] : changes) environment[name] = std::move(value);
        return environment;
    };
    // Expected folders are in search order, the user's own first. In the last case
    // GNOME:ubuntu::a/b:KDE loses its empty entry and a/b, since a desktop name becomes part of a
    // list's file name, such as gnome-mimeapps.list.
    const std::vector<Case> cases{
        {"nothing set",
         none,
         {"/home/ann/.config", "/etc/xdg"},
         {"/home/ann/.local/share", "/usr/local/share", "/usr/share"},
         {}},
        {"a home with a trailing slash",
         with({{"HOME", "/home/ann/"}}),
         {"/home/ann/.config", "/etc/xdg"},
         {"/home/ann/.local/share", "/usr/local/share", "/usr/share"},
         {}},
        {"empty values count as unset",
         with({{"XDG_CONFIG_HOME", ""}, {"XDG_CONFIG_DIRS", ""}, {"XDG_DATA_HOME", ""}, {"XDG_DATA_DIRS", ""}}),
         {"/home/ann/.config", "/etc/xdg"},
         {"/home/ann/.local/share", "/usr/local/share", "/usr/share"},
         {}},
        {"a home variable names one folder, the first absolute one",
         with({{"XDG_CONFIG_HOME", "relative:/first:/second"}, {"XDG_DATA_HOME", "/data/home"}}),
         {"/first", "/etc/xdg"},
         {"/data/home", "/usr/local/share", "/usr/share"},
         {}},
        {"a home variable with nothing absolute names none",
         with({{"XDG_CONFIG_HOME", "relative"}, {"XDG_DATA_HOME", "also/relative:"}}),
         {"/etc/xdg"},
         {"/usr/local/share", "/usr/share"},
         {}},
        {"lists keep their absolute folders in order",
         with({{"XDG_CONFIG_DIRS", "/c/one::relative:/c/two/"}, {"XDG_DATA_DIRS", ":/d/one:/d/two:/d/three:/d/four:"}}),
         {"/home/ann/.config", "/c/one", "/c/two/"},
         {"/home/ann/.local/share", "/d/one", "/d/two", "/d/three", "/d/four"},
         {}},
        {"desktop names are lower-cased and never a path",
         with({{"XDG_CURRENT_DESKTOP", "GNOME:ubuntu::a/b:KDE"}}),
         {"/home/ann/.config", "/etc/xdg"},
         {"/home/ann/.local/share", "/usr/local/share", "/usr/share"},
         {"gnome", "ubuntu", "kde"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Must be in place before the workspace is built and stay until the checks are done; the
        // old values return at the end of each round.
        const EnvironmentCase environment(c.environment);
        const XDGBrowserWorkspace workspace;
        // Compares the text, not the paths: as paths /home/ann//.config and /home/ann/.config are
        // equal, which would hide a doubled slash in the trailing slash case.
        const auto natives = [](const Paths& paths) {
            std::vector<std::string> text;
            for (const auto& path : paths) text.push_back(path.native());
            return text;
        };
        EXPECT_EQ(natives(workspace.locations().configDirs), natives(c.configDirs));
        EXPECT_EQ(natives(workspace.locations().dataDirs), natives(c.dataDirs));
        EXPECT_EQ(workspace.locations().desktops, c.desktops);
    }
}

// The live workspace of this desktop, over a home made for the test.
class XDGBrowserWorkspaceTests : public ::testing::Test {
protected:
    XDGBrowserWorkspace workspace(std::vector<std::string> desktops = {}) {
        // Folders are given highest rank first, and all lie inside the temporary home, so the real
        // desktop's lists play no part.
        return XDGBrowserWorkspace({{home / ".config", home / "etc/xdg"},
                                    {home / ".local/share", home / "usr/share"},
                                    std::move(desktops)});
    }
    // Writes a minimal entry; a list may name an app that has no such file, which is how the tests
    // play an app that is gone.
    void install(const std::string& folder, const std::string& id) {
        writeFile(home / folder / "applications" / id, "[Desktop Entry]\nType=Application\nName=" + id + "\n");
    }

    TemporaryDirectory home;
};

TEST_F(XDGBrowserWorkspaceTests, FindsTheFirstInstalledDefaultForWebLinks) {
    install("usr/share", "firefox-esr.desktop");
    install(".local/share", "org.chromium.Chromium.desktop");
    // Only the https line under Default Applications may count. It is read left to right:
    // gone.desktop has no file and is skipped, then firefox-esr.desktop wins although Chromium
    // sits in the higher ranked user folder. Spaces round the names and the carriage return must
    // not matter.
    writeFile(home / ".config/mimeapps.list",
              "# written by the desktop\n"
              "[Added Associations]\n"
              "x-scheme-handler/https=org.chromium.Chromium.desktop;\n"
              "\n"
              "[Default Applications]\n"
              "text/html=org.chromium.Chromium.desktop\n"
              "x-scheme-handler/https = gone.desktop; firefox-esr.desktop;org.chromium.Chromium.desktop;\r\n");
    auto ws = workspace();
    const auto app = ws.applicationToOpen(WorkspaceBrowserBackend::probeURL);
    ASSERT_TRUE(app);
    EXPECT_EQ(app->path, home / "usr/share/applications/firefox-esr.desktop");
    EXPECT_EQ(ws.bundleIdentifier(*app), "firefox-esr");
}

TEST_F(XDGBrowserWorkspaceTests, ConsultsTheListsInTheirOrder) {
    install("usr/share", "a.desktop");
    install("usr/share", "b.desktop");
    install("usr/share", "c.desktop");
    // The lists are written from the lowest rank upwards, so each new one that names an installed
    // app should take over: c, then b, then a. Each call builds a new workspace over the files as
    // they stand.
    writeFile(home / "usr/share/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=c.desktop\n");
    EXPECT_EQ(workspace().bundleIdentifier(*workspace().applicationToOpen("https://example.com")), "c");

    // A list naming only apps that are gone leaves the choice to the next one.
    writeFile(home / "etc/xdg/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=gone.desktop\n");
    EXPECT_EQ(workspace().applicationToOpen("https://example.com")->path.filename(), "c.desktop");

    writeFile(home / ".config/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=b.desktop\n");
    EXPECT_EQ(workspace().applicationToOpen("https://example.com")->path.filename(), "b.desktop");
    // The current desktop's own list comes before the shared one.
    writeFile(home / ".config/gnome-mimeapps.list", "[Default Applications]\nx-scheme-handler/https=a.desktop\n");
    // The scheme is matched without regard to case, while the key in the list is lower-case.
    EXPECT_EQ(workspace({"gnome"}).applicationToOpen("HTTPS://example.com")->path.filename(), "a.desktop");
    // There is no kde-mimeapps.list, so the shared list decides, and the gnome one is left out.
    EXPECT_EQ(workspace({"kde"}).applicationToOpen("https://example.com")->path.filename(), "b.desktop");
    EXPECT_EQ(workspace().applicationToOpen("not a url"), std::nullopt);
}

TEST_F(XDGBrowserWorkspaceTests, NamesFromTheListsNeverLeaveTheApplicationsFolders) {
    writeFile(home / "secret.desktop", "[Desktop Entry]\n");
    install("usr/share", "sub/nested.desktop");
    install("usr/share", ".hidden.desktop");
    // From usr/share/applications, three steps up lead to home, where secret.desktop does exist,
    // so simply joining the paths would find it. The nested and hidden entries exist as well;
    // their names alone rule them out.
    writeFile(home / ".config/mimeapps.list",
              "[Default Applications]\n"
              "x-scheme-handler/https=../../../secret.desktop;sub/nested.desktop;.hidden.desktop;/etc/passwd\n");
    auto ws = workspace();
    EXPECT_EQ(ws.applicationToOpen("https://example.com"), std::nullopt);
    EXPECT_EQ(ws.bundleIdentifier(FileURL::file(home / "secret.txt")), std::nullopt);
    // The right ending is not enough for an identifier when there is no such file.
    EXPECT_EQ(ws.bundleIdentifier(FileURL::file(home / "missing.desktop")), std::nullopt);
}

TEST_F(XDGBrowserWorkspaceTests, AListThatIsNoRegularFileIsPassedOverWithoutBlocking) {
    install("usr/share", "b.desktop");
    std::filesystem::create_directories(home / ".config");
    // Opening a FIFO for reading normally blocks until a writer appears, and none does here, so a
    // plain open would hang the test.
    ASSERT_EQ(mkfifo((home / ".config/mimeapps.list").c_str(), 0600), 0);
    writeFile(home / "usr/share/applications/mimeapps.list", "[Default Applications]\nx-scheme-handler/https=b.desktop\n");
    EXPECT_EQ(workspace().applicationToOpen("https://example.com")->path.filename(), "b.desktop");
}

TEST_F(XDGBrowserWorkspaceTests, TheLiveBackendReadsButNeverChangesTheDesktop) {
    install("usr/share", "firefox-esr.desktop");
    const std::string list = "[Default Applications]\nx-scheme-handler/https=firefox-esr.desktop\n";
    writeFile(home / ".config/mimeapps.list", list);
    auto scheduler = std::make_shared<ManualScheduler>();
    auto backend = std::make_shared<WorkspaceBrowserBackend>(
        120.0, std::make_shared<XDGBrowserWorkspace>(workspace()), scheduler);

    // The resolver knows only Safari, yet the capture must still name firefox-esr: the captured
    // identifier does not depend on the app being resolvable.
    BrowserModule module(backend, std::make_shared<StaticAppResolver>(
                                      std::map<std::string, FileURL>{{"com.apple.Safari", FileURL::directory("/x")}}));
    EXPECT_EQ(CanonicalJSON::encode(module.capture()), R"({"browser":{"defaultBrowser":"firefox-esr"}})");

    // Refused at once, so nobody waits for a dialog that never comes.
    testkit::expectThrows<DesktopError>([&] {
        backend->setDefaultBrowser(FileURL::directory(home / "Safari.app"));
    }, [&](const DesktopError& error) {
        EXPECT_EQ(error.description(),
                  "couldn't change the default browser: this desktop doesn't let apps change its default browser");
    });
    // Compares the whole text, so a refused change that rewrote the list in any form would show.
    EXPECT_EQ(testkit::readFile(home / ".config/mimeapps.list"), list);
}

}  // namespace
}  // namespace quillmere

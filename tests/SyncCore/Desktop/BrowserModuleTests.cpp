/*
 * Runs BrowserModule against an in-memory backend and a resolver that knows two apps, so the
 * machine's own default browser is neither read nor changed. A test builds a backend with a chosen
 * current browser, shares it with the module, and keeps its own pointer to look afterwards at what
 * the module asked for. Payloads go in through apply() as snapshots and come out of capture() as
 * JSON, and the last test joins the two. Read counts show which paths must settle without asking
 * the system at all.
 */
#include "SyncCore/Desktop/BrowserModule.hpp"
#include "SyncCore/Desktop/DesktopError.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/ModuleError.hpp"
#include "SyncCore/Preferences/StaticAppResolver.hpp"
#include "tests/support/ExpectThrows.hpp"

#include <gtest/gtest.h>

#include <mutex>

namespace quillmere {
namespace {

// The system's default browser, as a test sets it; records every change asked for.
class FakeBrowserBackend final : public BrowserBackend {
public:
    explicit FakeBrowserBackend(std::optional<std::string> current) : current_(std::move(current)) {}

    // Counts the call even when there is no browser to report, so a test can require that the
    // module never asked.
    std::optional<std::string> defaultBrowser() override {
        std::lock_guard guard(mutex_);
        ++reads_;
        return current_;
    }

    // The request is recorded before a refusal is thrown, so a refused change still shows in
    // changes(). current_ is left alone: after a successful change, defaultBrowser() goes on
    // reporting the browser given at construction.
    void setDefaultBrowser(const FileURL& appURL) override {
        std::lock_guard guard(mutex_);
        changes_.push_back(appURL);
        if (refusal_) throw DesktopError::browserChangeFailed(*refusal_);
    }

    void refuseWith(std::string text) { refusal_ = std::move(text); }
    int reads() const { return reads_; }
    std::vector<FileURL> changes() const { return changes_; }

private:
    std::mutex mutex_;
    std::optional<std::string> current_;
    // Empty means that changes succeed; once set, each later request throws with this text.
    std::optional<std::string> refusal_;
    int reads_ = 0;
    std::vector<FileURL> changes_;
};

const FileURL firefoxApp = FileURL::directory("/Applications/Firefox.app");
const FileURL safariApp = FileURL::directory("/Applications/Safari.app");

// Only these two identifiers have an app behind them, which is why the tests use
// com.vivaldi.Vivaldi for a browser that isn't installed.
std::shared_ptr<StaticAppResolver> installed() {
    return std::make_shared<StaticAppResolver>(
        std::map<std::string, FileURL>{{"org.mozilla.firefox", firefoxApp}, {"com.apple.Safari", safariApp}});
}

Snapshot snapshotOf(JSONValue payload) {
    Snapshot snapshot;
    snapshot.item = "browser";
    snapshot.payload = std::move(payload);
    return snapshot;
}

// Takes any JSON value, not just text, so that a test can put a number, null or an object where
// the identifier belongs. Given "x", it builds {"browser":{"defaultBrowser":"x"}}.
JSONValue browserPayload(JSONValue identifier) {
    return JSONValue::object({{"browser", JSONValue::object({{"defaultBrowser", std::move(identifier)}})}});
}

TEST(BrowserModuleTests, DescribesThePolledArea) {
    BrowserModule module(std::make_shared<FakeBrowserBackend>(std::nullopt), installed());
    EXPECT_EQ(module.id(), "browser");
    EXPECT_EQ(module.itemID(), "browser");
    EXPECT_EQ(module.displayName(), "Default Browser");
    // There is no file to watch for this setting, so the poll interval below has to be set.
    EXPECT_TRUE(module.watchPaths().empty());
    EXPECT_EQ(module.pollInterval(), 60.0);
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_FALSE(module.requiresAdmin());
    EXPECT_TRUE(module.restartTargets().empty());
}

TEST(BrowserModuleTests, CapturesTheBrowserOrAnEmptySection) {
    BrowserModule withBrowser(std::make_shared<FakeBrowserBackend>("org.mozilla.firefox"), installed());
    EXPECT_EQ(CanonicalJSON::encode(withBrowser.capture()), R"({"browser":{"defaultBrowser":"org.mozilla.firefox"}})");

    // Without a default browser the section stays and only its key is left out. A null there would
    // be refused by apply(), as a later test shows.
    BrowserModule without(std::make_shared<FakeBrowserBackend>(std::nullopt), installed());
    EXPECT_EQ(CanonicalJSON::encode(without.capture()), R"({"browser":{}})");
}

struct ApplyCase {
    std::string name;
    std::optional<std::string> current;
    JSONValue payload;
    std::vector<FileURL> changes;
};

// Each row gives the browser in use, the incoming payload and the exact requests expected. Only
// two rows lead to one: Firefox over Safari, and Safari where no browser is set, since having none
// counts as different. A missing key, a section that is not an object and a payload that is not an
// object all count as nothing to do, without an error.
TEST(BrowserModuleTests, AppliesOnlyAnInstalledBrowserThatDiffers) {
    const std::vector<ApplyCase> cases = {
        {"letter case alone is no change", "com.apple.Safari", browserPayload("com.apple.safari"), {}},
        {"unicode letter case alone is no change", "com.example.ÉCLAIR", browserPayload("com.example.éclair"), {}},
        {"already the default", "org.mozilla.firefox", browserPayload("org.mozilla.firefox"), {}},
        {"not installed here", "com.apple.Safari", browserPayload("com.vivaldi.Vivaldi"), {}},
        {"installed and different", "com.apple.Safari", browserPayload("org.mozilla.firefox"), {firefoxApp}},
        {"no browser here yet", std::nullopt, browserPayload("com.apple.Safari"), {safariApp}},
        {"other Mac named none", "com.apple.Safari", JSONValue::object({{"browser", JSONObject{}}}), {}},
        {"section not an object", "com.apple.Safari", JSONValue::object({{"browser", "org.mozilla.firefox"}}), {}},
        {"payload not an object", "com.apple.Safari", JSONValue::array({"org.mozilla.firefox"}), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new backend for each row, because recorded changes add up over its lifetime.
        auto backend = std::make_shared<FakeBrowserBackend>(c.current);
        BrowserModule module(backend, installed());
        EXPECT_NO_THROW(module.apply(snapshotOf(c.payload)));
        EXPECT_EQ(backend->changes(), c.changes);
    }
}

TEST(BrowserModuleTests, RefusesAnIdentifierThatIsNotTextBeforeAskingTheSystem) {
    // Null is refused like any other value that is not text; only leaving the key out means that
    // no browser was named.
    for (const JSONValue& value : {JSONValue(7), JSONValue(nullptr), JSONValue::object({{"id", "x"}})}) {
        auto backend = std::make_shared<FakeBrowserBackend>("com.apple.Safari");
        BrowserModule module(backend, installed());
        testkit::expectThrows<ModuleError>([&] {
            module.apply(snapshotOf(browserPayload(value)));
        }, [&](const ModuleError& error) {
            EXPECT_EQ(error, ModuleError::malformedPayload("browser", "defaultBrowser is not a string"));
        });
        // No reads means that the payload is checked before the current browser is looked up, so
        // the error does not depend on the state of this machine.
        EXPECT_EQ(backend->reads(), 0);
        EXPECT_TRUE(backend->changes().empty());
    }
}

TEST(BrowserModuleTests, PassesOnTheSystemsRefusal) {
    // The current browser must differ from the one asked for, and that one must be installed;
    // otherwise apply() would finish without a request and the refusal would never be met.
    auto backend = std::make_shared<FakeBrowserBackend>("com.apple.Safari");
    backend->refuseWith("The user declined.");
    BrowserModule module(backend, installed());
    testkit::expectThrows<DesktopError>([&] {
        module.apply(snapshotOf(browserPayload("org.mozilla.firefox")));
    }, "couldn't change the default browser: The user declined.");
}

TEST(BrowserModuleTests, NotesAskOnlyTheResolver) {
    const std::vector<std::string> path{"browser", "defaultBrowser"};
    struct NoteCase {
        std::string name;
        std::vector<std::string> path;
        std::optional<JSONValue> remote;
        std::optional<std::string> note;
    };
    // A note needs the exact two-part path and a text value; a shorter, longer or empty path gets
    // none. The resolver then picks the wording: an identifier it can't find is named in advice to
    // install it, while a known one gets the notice about the macOS confirmation.
    const std::vector<NoteCase> cases = {
        {"missing app", path, JSONValue("com.vivaldi.Vivaldi"),
         "com.vivaldi.Vivaldi isn't installed on this Mac yet. Install it first, then apply again."},
        {"installed app", path, JSONValue("org.mozilla.firefox"),
         "macOS asks you to confirm the change of default browser."},
        {"no remote value", path, std::nullopt, std::nullopt},
        {"remote value not text", path, JSONValue(3), std::nullopt},
        {"other path", {"browser"}, JSONValue("org.mozilla.firefox"), std::nullopt},
        {"longer path", {"browser", "defaultBrowser", "x"}, JSONValue("org.mozilla.firefox"), std::nullopt},
        {"empty path", {}, JSONValue("org.mozilla.firefox"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto backend = std::make_shared<FakeBrowserBackend>("com.apple.Safari");
        BrowserModule module(backend, installed());
        EXPECT_EQ(module.note(c.path, c.remote), c.note);
        // Holds for every row, including those that produce a note, so notes can be made without
        // querying the system.
        EXPECT_EQ(backend->reads(), 0);
    }
}

TEST(BrowserModuleTests, ACaptureFromOneMacAppliesOnAnother) {
    BrowserModule source(std::make_shared<FakeBrowserBackend>("org.mozilla.firefox"), installed());
    auto backend = std::make_shared<FakeBrowserBackend>("com.apple.Safari");
    BrowserModule target(backend, installed());
    // The captured JSON goes in unchanged, so this fails if capture() and apply() ever disagree
    // about the payload's shape.
    target.apply(snapshotOf(source.capture()));
    EXPECT_EQ(backend->changes(), std::vector<FileURL>{firefoxApp});

    // A Mac that names no browser publishes a payload that changes nothing.
    BrowserModule empty(std::make_shared<FakeBrowserBackend>(std::nullopt), installed());
    target.apply(snapshotOf(empty.capture()));
    // Still the one request from before. The backend goes on reporting Safari after the first
    // apply, so a second request for Firefox would have been recorded and made the count 2.
    EXPECT_EQ(backend->changes().size(), 1u);
}

}  // namespace
}  // namespace quillmere

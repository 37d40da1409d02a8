/*
 * Checks the overview page against an AppModel: a test opens the page through OverviewFixture,
 * changes the model or clicks a widget, then reads labels, buttons and the pair target back.
 * Values assigned straight to the model, such as pairingCode or discoveryAvailable, are read back
 * with no event loop turn in between, so the page has to follow them at once. Forgetting a Mac,
 * closing the sheet and being paired from another copy end later, so those tests wait for the
 * result. ConfigHome changes an environment variable of the whole process, so two of these
 * fixtures must not overlap in time.
 */
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/OverviewView.hpp"
#include "tests/App/Core/AppModelFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"
#include "tests/support/TemporaryDirectory.hpp"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>

namespace quillmere {
namespace {

using testkit::click;
using testkit::findButtonByText;
using testkit::findWidget;
using testkit::textOf;

// The login item lives under XDG_CONFIG_HOME: each test points it at a
// temporary folder of its own.
struct ConfigHome {
    testkit::TemporaryDirectory folder;
    std::string previous;
    // Tells a variable that was unset from one set to an empty string; previous is empty in both
    // cases.
    bool had = false;
    ConfigHome() {
        if (const char* value = std::getenv("XDG_CONFIG_HOME")) {
            // Copied into a string because the setenv below may invalidate the pointer getenv
            // returned.
            previous = value;
            had = true;
        }
        ::setenv("XDG_CONFIG_HOME", folder.path().c_str(), 1);
    }
    // Runs before folder is destroyed, so the variable stops naming the temporary folder while
    // that folder still exists.
    ~ConfigHome() {
        if (had) ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
        else ::unsetenv("XDG_CONFIG_HOME");
    }
};

// The base holds the model, and the page is built on it, so the page has to go first. ConfigHome
// is a member and is set up after the base but before open() can run, so a page never sees the
// person's own login item folder.
struct OverviewFixture : testkit::ModelFixture {
    ConfigHome config;
    std::unique_ptr<OverviewView> page;

    // Builds the model if the test has not done so yet. A second call replaces the page, so a
    // reference from an earlier call must not be used after it.
    OverviewView& open() {
        if (!model) build();
        page = std::make_unique<OverviewView>(*model);
        page->resize(760, 900);
        // Without show() isVisible() would be false for each child, and the visibility checks
        // below would say nothing.
        page->show();
        return *page;
    }
    ~OverviewFixture() { page.reset(); }
};

// Apps get the identifiers com.example.0, com.example.1 and so on, and no name or version: the
// Apps row is checked as a count. With apps = 12 the last one is com.example.11, and with 0 the
// list stays empty.
MachineInventory localInventory(bool homebrew, bool commandLineTools, int apps) {
    MachineInventory inv;
    inv.machineName = "This Mac";
    inv.osVersion = "14.5.0";
    for (int i = 0; i < apps; ++i) {
        AppRecord app;
        app.bundleID = "com.example." + std::to_string(i);
        inv.apps.push_back(app);
    }
    inv.tools.commandLineTools = commandLineTools;
    // Left empty when homebrew is false, which the page is to show as "Not installed"; otherwise
    // the second value, 4.3.1, is the text expected in the row.
    if (homebrew) inv.tools.homebrew = HomebrewInfo{"/opt/homebrew", "4.3.1"};
    return inv;
}

TEST(OverviewThisMac, RowsFollowTheLastInventory) {
    struct Case {
        const char* name;
        std::optional<MachineInventory> local;
        // Expected text by row title. std::nullopt means the page must report no value for that
        // row, and a title left out of the map is not checked.
        std::map<QString, std::optional<QString>> rows;
    };
    const std::vector<Case> cases = {
        {"no comparison yet: name, sharing and the toggle only", std::nullopt,
         {{"Name", "This Mac"}, {"macOS", std::nullopt}, {"Apps", std::nullopt}, {"Homebrew", std::nullopt},
          {"Command Line Tools", std::nullopt}, {"Sharing", "Starting\u2026"}}},
        {"everything installed", localInventory(true, true, 12),
         {{"macOS", "14.5.0"}, {"Apps", "12"}, {"Homebrew", "4.3.1"}, {"Command Line Tools", "Installed"}}},
        {"nothing installed", localInventory(false, false, 0),
         {{"Apps", "0"}, {"Homebrew", "Not installed"}, {"Command Line Tools", "Not installed"}}},
    };
    for (const auto& c : cases) {
        OverviewFixture f;
        OverviewView& page = f.open();
        // Set after the page is open, so the rows have to follow a change and not just the first
        // drawing.
        f.model->local = c.local;
        for (const auto& [title, value] : c.rows) {
            EXPECT_EQ(page.thisMacValue(title), value) << c.name << ": " << title.toStdString();
        }
        EXPECT_TRUE(page.loginToggle()->isVisible()) << c.name;
    }
}

// Eight characters are split in the middle, 7K2M9QXR becoming 7K2M-9QXR. The placeholder is
// compared whole, so grouping must leave it alone.
TEST(OverviewPairingCode, ShowsGroupsOfFourOrThePlaceholderUnchanged) {
    OverviewFixture f;
    OverviewView& page = f.open();
    EXPECT_EQ(textOf("overview.pairingCode", &page), std::string(AppModel::codePlaceholder));
    f.model->pairingCode = std::string("7K2M9QXR");
    EXPECT_EQ(textOf("overview.pairingCode", &page), "7K2M-9QXR");
    // A code of the wrong length is shown as it is.
    f.model->pairingCode = std::string("ABC");
    EXPECT_EQ(textOf("overview.pairingCode", &page), "ABC");
}

TEST(OverviewPeers, RowsPerPairedMacUpdatedInPlace) {
    OverviewFixture f;
    testkit::OtherMac studio("Studio");
    testkit::OtherMac hostile("<b>Bold</b> Mac");
    OverviewView& page = f.open();
    auto* none = findButtonByText("Forget", &page);
    EXPECT_EQ(none, nullptr);
    bool noneYetShown = false;
    // findChildren also returns hidden labels, so the text alone would not prove that a person
    // sees it.
    for (auto* label : page.findChildren<QLabel*>()) noneYetShown |= label->text() == "None yet." && label->isVisible();
    EXPECT_TRUE(noneYetShown);

    ASSERT_TRUE(f.pairWith(studio));
    auto* studioName = qobject_cast<QLabel*>(findWidget("peer:Studio", &page));
    ASSERT_NE(studioName, nullptr);
    // Searched within the row, because each paired Mac has a button with this same text.
    auto* studioForget = findButtonByText("Forget", studioName->parentWidget());
    ASSERT_NE(studioForget, nullptr);
    // The focus is a probe: a page that rebuilt its rows for the next Mac would destroy this
    // button and lose it.
    studioForget->setFocus();

    // A second Mac arrives: the first row is the same widget, focus intact.
    ASSERT_TRUE(f.pairWith(hostile));
    EXPECT_EQ(findWidget("peer:Studio", &page), studioName);
    // Asks the window which child holds its focus, which also works when the test window is not
    // the active one; hasFocus() would need that.
    EXPECT_EQ(page.window()->focusWidget(), studioForget) << "focus stays on the row's button";
    auto* hostileName = qobject_cast<QLabel*>(findWidget("peer:<b>Bold</b> Mac", &page));
    ASSERT_NE(hostileName, nullptr);
    // A QLabel left on its automatic format would take the tags in the name for markup and show a
    // bold word instead of the name as it is.
    EXPECT_EQ(hostileName->textFormat(), Qt::PlainText);
    EXPECT_EQ(hostileName->text(), "<b>Bold</b> Mac");

    // Forget takes the Mac away without asking.
    click(findButtonByText("Forget", hostileName->parentWidget()));
    // The row goes only once the model's work has run on f.main, so the executor is driven here.
    // hostileName points to a deleted label afterwards.
    ASSERT_TRUE(testkit::driveUntil(*f.main, [&] { return findWidget("peer:<b>Bold</b> Mac", &page) == nullptr; }));
    EXPECT_EQ(f.model->peers().size(), 1u);
    EXPECT_EQ(f.model->peers().front().name, "Studio");
}

TEST(OverviewNetwork, HidesPairedMacsByIdentifierOnly) {
    const MachineID paired("PAIRED");
    std::vector<PeerRecord> peers(1);
    peers[0].machineID = paired;
    peers[0].name = "Studio";
    const std::vector<DiscoveredMac> discovered = {
        {"Studio", "10.0.0.9", 47831, paired},            // paired, seen at a new address: hidden
        {"Studio", "10.0.0.7", 47831, MachineID("OTHER")},  // another Mac with the same name: shown
        {"Anonymous", "10.0.0.8", 47831, std::nullopt},    // no identifier: always shown
    };
    const auto shown = OverviewView::unpairedDiscovered(discovered, peers);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].host, "10.0.0.7");
    EXPECT_EQ(shown[1].name, "Anonymous");
}

TEST(OverviewNetwork, PairButtonsOpenTheSheetForTheirTarget) {
    OverviewFixture f;
    OverviewView& page = f.open();
    bool looking = false;
    for (auto* label : page.findChildren<QLabel*>())
        looking |= label->text() == "Looking for other Macs running Quillmere\u2026" && label->isVisible();
    EXPECT_TRUE(looking);

    // The port differs from the usual 47831, so the check below shows that it came from the
    // discovered entry.
    f.model->discovered = std::vector<DiscoveredMac>{{"Mini", "127.0.0.1", 50123, MachineID("MINI")}};
    auto* pair = findWidget("discovered:Mini", &page);
    ASSERT_NE(pair, nullptr);
    click(pair);
    ASSERT_TRUE(page.pairTarget().has_value());
    EXPECT_EQ(page.pairTarget()->name, std::optional<std::string>("Mini"));
    EXPECT_EQ(page.pairTarget()->host, "127.0.0.1");
    EXPECT_EQ(page.pairTarget()->port, 50123);
    ASSERT_NE(page.pairSheet(), nullptr);
    // Copied before the sheet closes, since the page drops its target then.
    const UUID first = page.pairTarget()->id;
    page.pairSheet()->close();
    // Closing may finish in a later event loop turn, so events are processed until the page has
    // let go of the sheet.
    ASSERT_TRUE(testkit::processUntil([&] { return page.pairSheet() == nullptr; }));
    EXPECT_FALSE(page.pairTarget().has_value());

    click(findButtonByText("Pair by Address\u2026", &page));
    ASSERT_TRUE(page.pairTarget().has_value());
    // By address there is nothing known yet: no name, an empty host, and the usual port as the
    // starting value.
    EXPECT_FALSE(page.pairTarget()->name.has_value());
    EXPECT_EQ(page.pairTarget()->host, "");
    EXPECT_EQ(page.pairTarget()->port, 47831);
    EXPECT_NE(page.pairTarget()->id, first) << "every press is a fresh sheet";
}

TEST(OverviewNetwork, TestMacCodeOnlyInTheSimulatedWorld) {
    OverviewFixture f;
    OverviewView& page = f.open();
    // The label exists from the start and is merely hidden, so its presence proves nothing and
    // visibility is what counts.
    auto* code = findWidget("uitest.virtualCode", &page);
    ASSERT_NE(code, nullptr);
    EXPECT_FALSE(code->isVisible());
    f.model->virtualCode = std::string("QW3RTY7Z");
    EXPECT_TRUE(code->isVisible());
    EXPECT_EQ(textOf(code).toStdString(), "QW3RTY7Z") << "no grouping";
}

TEST(OverviewLogin, ToggleShowsTheRealStateAndLogsAFailure) {
    OverviewFixture f;
    OverviewView& page = f.open();
    QCheckBox* toggle = page.loginToggle();
    EXPECT_FALSE(toggle->isChecked());
    click(toggle);
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(std::filesystem::exists(f.config.folder.path() / "autostart"));
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());

    // The autostart folder can't be made: the change fails and the toggle
    // goes back.
    std::filesystem::remove_all(f.config.folder.path() / "autostart");
    // The temporary stream is closed at the end of this statement, so the file is in place before
    // the click.
    std::ofstream(f.config.folder.path() / "autostart") << "not a folder";
    click(toggle);
    EXPECT_FALSE(toggle->isChecked());
    ASSERT_FALSE(f.model->activity().empty());
    EXPECT_EQ(f.model->activity().front().kind, ActivityEntry::Kind::failure);
    // rfind from position 0 is a test for the start of the text; what follows the prefix is left
    // open.
    EXPECT_EQ(f.model->activity().front().text.rfind("Open at login: ", 0), 0u) << f.model->activity().front().text;
}

TEST(OverviewNetwork, SaysWhenDiscoveryIsOffAndToPairByAddress) {
    OverviewFixture f;
    OverviewView& page = f.open();
    // Needs both the text and visibility, since either label may exist while hidden.
    auto visibleText = [&](const QString& text) {
        for (auto* label : page.findChildren<QLabel*>()) {
            if (label->text() == text && label->isVisible()) return true;
        }
        return false;
    };
    const QString looking = QStringLiteral("Looking for other Macs running Quillmere\u2026");
    const QString off = QString::fromUtf8(OverviewView::discoveryOffText);
    EXPECT_TRUE(visibleText(looking));
    EXPECT_FALSE(visibleText(off));

    f.model->discoveryAvailable = false;
    EXPECT_FALSE(visibleText(looking));
    EXPECT_TRUE(visibleText(off));
    // Pairing by address has to stay on offer while discovery is off.
    EXPECT_NE(findButtonByText("Pair by Address\u2026", &page), nullptr);

    f.model->discoveryAvailable = true;  // avahi-daemon came back
    EXPECT_TRUE(visibleText(looking));
    EXPECT_FALSE(visibleText(off));
}

// The Mac that was paired with (the one showing its code) lists the new Mac
// without a restart: two copies over 127.0.0.1.
TEST(OverviewPeers, AMacThatPairedWithThisOneShowsAtOnce) {
    OverviewFixture f;
    OverviewView& page = f.open();
    // Start comes before the pairing, which takes the port and the code from this copy.
    f.finish([&](auto done) { f.model->start(done); });
    EXPECT_TRUE(findWidget("peer:Office", &page) == nullptr);

    testkit::ModelFixture office("Office");
    office.build();
    bool paired = false;
    bool done = false;
    // The callback writes to locals of this test, so the wait below has to see done before they go
    // out of scope.
    office.model->pair("127.0.0.1", f.services->port(), f.model->pairingCode(), [&](bool ok) {
        paired = ok;
        done = true;
    });
    ASSERT_TRUE(office.main->runUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(paired);
    // The two copies have an executor each: office.main has delivered the result to the caller,
    // and f.main must run for this side to list the new Mac.
    ASSERT_TRUE(testkit::driveUntil(*f.main, [&] { return findWidget("peer:Office", &page) != nullptr; }));
    for (auto* label : page.findChildren<QLabel*>()) {
        EXPECT_FALSE(label->text() == "None yet." && label->isVisible());
    }
}

}  // namespace
}  // namespace quillmere

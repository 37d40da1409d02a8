/*
 * Tests the tools page, from its fixed texts up to a whole install over simulated Homebrews. The
 * ToolsPage fixture gives the model an inventory of this Mac and a report of missing tools before
 * it shows the view, because the page falls back to its placeholder without the inventory. Tests
 * then assign to model properties and read the widgets, or click widgets and read the selection
 * back. An entry is brew:wget in the selection and tool:brew:wget as the name of its tick box.
 * Tests that measure or click at positions first deliver the posted layout requests, so that the
 * geometry is settled.
 */
#include "App/UI/ToolsView.hpp"

#include "App/UI/AppStyle.hpp"
#include "App/UI/UITestDemoArrangement.hpp"
#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "App/UI/NeedsPeerView.hpp"
#include "App/Worlds/FakeBrewRunner.hpp"
#include "SyncCore/Setup/Inventory/BrewfileParser.hpp"
#include "tests/App/UI/PageFixture.hpp"
#include "tests/App/UI/WidgetHarness.hpp"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <algorithm>

namespace quillmere {
namespace {

using namespace testkit;

// An empty homebrew means that Homebrew isn't installed. That differs from a HomebrewInfo with an
// empty version, which the page still shows as installed, with its folder alone.
MachineInventory inventory(bool commandLineTools, std::optional<HomebrewInfo> homebrew) {
    MachineInventory local;
    local.machineName = "This Mac";
    local.tools.commandLineTools = commandLineTools;
    local.tools.homebrew = std::move(homebrew);
    return local;
}

// Five entries of four kinds, of which brew has two. Only wget carries options, so it is the one
// entry whose Brewfile line the page has to show.
SetupReport toolsReport() {
    SetupReport report = reportFrom("Studio");
    // Out of kind order on purpose.
    report.missingTools = BrewfileParser::parse(
        "cask \"fixture-cask\"\nbrew \"wakeonlan\"\ntap \"velmora/fixtures\"\nbrew \"wget\", args: [\"with-x\"]\n"
        "mas \"Things\", id: 904280696\n");
    return report;
}

class ToolsPage : public testing::Test {
protected:
    void SetUp() override {
        model = &fixture.build();
        model->local = inventory(true, HomebrewInfo("/opt/homebrew", "Homebrew 4.2.0"));
        model->report = toolsReport();
        view = std::make_unique<ToolsView>(*model);
        view->resize(900, 700);
        view->show();
    }

    // The cast isn't checked, so kind must be one the page has a section for.
    QGroupBox* section(const char* kind) { return static_cast<QGroupBox*>(view->sections().row(kind)); }
    // Relies on the section's title being the first label among its children, ahead of the labels
    // of its entries.
    std::string sectionTitle(const char* kind) {
        return section(kind)->findChildren<QLabel*>().front()->text().toStdString();
    }
    // Finds the section's first push button, the one that reads "All" or "None"; the entries' tick
    // boxes are QCheckBox and don't match.
    QPushButton* sectionButton(const char* kind) { return section(kind)->findChild<QPushButton*>(); }

    ModelFixture fixture;
    AppModel* model = nullptr;
    std::unique_ptr<ToolsView> view;
};

TEST(ToolsViewRules, SectionTitlesAndPlainLines) {
    const std::vector<std::pair<BrewfileEntry::Kind, std::string>> titles{
        {BrewfileEntry::Kind::tap, "Repositories (taps)"},
        {BrewfileEntry::Kind::brew, "Command-line tools (formulae)"},
        {BrewfileEntry::Kind::cask, "Apps via Homebrew (casks)"},
        {BrewfileEntry::Kind::mas, "App Store apps via mas"},
        {BrewfileEntry::Kind::vscode, "VS Code extensions"},
        {BrewfileEntry::Kind::other, "Other Brewfile entries"}};
    for (const auto& [kind, title] : titles) EXPECT_EQ(ToolsView::sectionTitle(kind), title);

    const auto entries = BrewfileParser::parse("brew \"jq\"\nbrew \"wget\", args: [\"x\"]\ncask 'single'\n");
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(ToolsView::isPlainLine(entries[0]));
    EXPECT_FALSE(ToolsView::isPlainLine(entries[1]));
    // The rule goes by the text of the line, not by its meaning: this entry has no options, yet
    // its single quotes make it differ from the plain form cask "single".
    EXPECT_FALSE(ToolsView::isPlainLine(BrewfileEntry(BrewfileEntry::Kind::cask, "single", "cask 'single'")));
}

TEST_F(ToolsPage, WithoutReportOrInventoryShowsThePlaceholder) {
    // The report stays in place, so a missing inventory is enough to bring up the placeholder. An
    // inventory without Homebrew, set below, is enough to remove it.
    model->local = std::nullopt;
    auto* placeholder = view->needsPeer();
    EXPECT_TRUE(placeholder->isVisible());
    EXPECT_FALSE(view->installButton()->isVisible());
    model->local = inventory(true, std::nullopt);
    EXPECT_FALSE(placeholder->isVisible());
}

TEST_F(ToolsPage, SectionsFollowTheKindOrderWithCountsAndOptionLines) {
    EXPECT_EQ(view->sections().count(), 4);  // tap, brew, cask, mas; no vscode or other
    std::vector<std::string> order;
    // The order is read from the layout because looking sections up by kind wouldn't reveal it.
    // Each layout item must hold a widget, as widget() is null for a spacer or a nested layout.
    const auto* layout = view->sections().container()->layout();
    for (int i = 0; i < layout->count(); ++i) order.push_back(layout->itemAt(i)->widget()->objectName().toStdString());
    EXPECT_EQ(order, (std::vector<std::string>{"tools.section:tap", "tools.section:brew", "tools.section:cask",
                                                "tools.section:mas"}));
    EXPECT_EQ(sectionTitle("brew"), "Command-line tools (formulae) missing here (2)");
    EXPECT_EQ(sectionTitle("tap"), "Repositories (taps) missing here (1)");
    EXPECT_FALSE(view->nothingMissing()->isVisible());

    // The plain form shows only the name; options show the whole line.
    QWidget* plain = find<QCheckBox>("tool:brew:wakeonlan", view.get());
    // The label for the line exists in a plain row too and is only hidden, so the test asks for
    // its visibility and not for its absence.
    EXPECT_FALSE(plain->findChild<QLabel*>("line")->isVisible());
    QWidget* withOptions = find<QCheckBox>("tool:brew:wget", view.get());
    EXPECT_TRUE(withOptions->findChild<QLabel*>("line")->isVisible());
    EXPECT_EQ(withOptions->findChild<QLabel*>("line")->text(), "brew \"wget\", args: [\"with-x\"]");
}

// A visible label of the page reading `text`.
QLabel* shownLabel(QWidget* root, const QString& text) {
    // Hidden labels are skipped because they can't be clicked; a plain entry, for one, keeps its
    // line label hidden.
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (label->isVisible() && label->text() == text) return label;
    }
    return nullptr;
}

// Clicks `label` in the middle of its drawn text, as a user clicks a name.
void clickText(QLabel* label) {
    // Aims at the middle of the text but stays inside the label when the text is wider than it.
    // Text 80 pixels wide in a label of 60 gives x = 40; text of 200 in the same label gives
    // min(100, 59) = 59.
    const int drawn = label->fontMetrics().horizontalAdvance(label->text());
    QTest::mouseClick(label, Qt::LeftButton, Qt::NoModifier,
                      QPoint(std::min(drawn / 2, label->width() - 1), label->height() / 2));
}

// An entry's name is its tick box's label: clicking the name (or the
// Brewfile line under it) ticks the entry and clicking it again unticks it;
// a click beside them is nobody's.
TEST_F(ToolsPage, ClickingAnEntrysNameTicksIt) {
    model->selectedTools = {};
    // Delivers the waiting layout requests now, as the click positions are computed from the
    // labels' sizes.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    auto* wget = find<QCheckBox>("tool:brew:wget", view.get());
    ASSERT_NE(wget, nullptr);
    EXPECT_EQ(wget->accessibleName(), "wget");
    struct Case {
        const char* text;
        const char* id;
    };
    // wget comes twice, once by its name and once by the line under it; both must tick the same
    // id.
    for (const Case& c : {Case{"wakeonlan", "brew:wakeonlan"}, Case{"wget", "brew:wget"},
                          Case{"brew \"wget\", args: [\"with-x\"]", "brew:wget"},
                          Case{"velmora/fixtures", "tap:velmora/fixtures"}}) {
        SCOPED_TRACE(c.text);
        QLabel* label = shownLabel(view.get(), QString::fromUtf8(c.text));
        ASSERT_NE(label, nullptr);
        clickText(label);
        // Comparing the whole set also shows that no other entry was ticked along with it.
        EXPECT_EQ(model->selectedTools(), std::set<std::string>{c.id});
        EXPECT_TRUE(find<QCheckBox>(QString::fromUtf8("tool:") + QString::fromUtf8(c.id), view.get())->isChecked());
        // The second click unticks the entry and so leaves an empty selection for the next case.
        clickText(label);
        EXPECT_TRUE(model->selectedTools().empty());
    }
    // Far right of the entry's row, where nothing is drawn.
    QTest::mouseClick(wget, Qt::LeftButton, Qt::NoModifier, QPoint(wget->width() - 4, 4));
    EXPECT_TRUE(model->selectedTools().empty());
}

// The row as the page drew it before the name became the box's label: a box
// without text at the top, and a column with the name (and the line) beside it.
struct RowAsBefore {
    // Must stay the first member: row is created with it as parent while the members are
    // initialised. It also owns row and the widgets in it, and deletes them with itself.
    QWidget holder;
    QWidget* row = new QWidget(&holder);
    QLabel* name = nullptr;
    QLabel* line = nullptr;

    RowAsBefore(const QLabel& pageName, const QLabel& pageLine, QSize size, bool ticked) {
        holder.resize(size);
        // Takes the size of the page's own row, since positions and pictures can be compared only
        // between rows of equal size.
        row->resize(size);
        auto* layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* box = new QCheckBox(row);
        box->setChecked(ticked);
        layout->addWidget(box, 0, Qt::AlignTop);
        auto* column = new QVBoxLayout;
        column->setSpacing(1);
        name = new QLabel(pageName.text(), row);
        name->setTextFormat(Qt::PlainText);
        column->addWidget(name);
        line = new QLabel(pageLine.text(), row);
        line->setTextFormat(Qt::PlainText);
        line->setFont(pageLine.font());
        line->setForegroundRole(QPalette::PlaceholderText);
        // A hidden widget takes no room in a layout, so the name sits where it would in a row
        // without a line.
        line->setVisible(pageLine.isVisible());
        column->addWidget(line);
        layout->addLayout(column, 1);
        holder.show();
        // Settles the layout and the painting before the constructor returns, because the caller
        // reads positions and grabs the picture right away.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
};

// What `widget` shows where it lies in its parent, as the user sees it there.
QImage drawnInPlace(QWidget* widget) {
    // Grabbing through the parent takes in the background behind the widget, so widget must have a
    // parent. Converting to one fixed format matters because QImage counts images of different
    // formats as unequal.
    return widget->parentWidget()->grab(widget->geometry()).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The name became the box's label without a change to what is drawn: in both
// looks, ticked or not, with or without a line, the page's rows are pixel for
// pixel what they were.
TEST_F(ToolsPage, ALabelledEntryLooksAsTheBoxWithItsNameBeside) {
    // The look goes back to what the other tests expect, however this one ends.
    struct LookKept {
        QPalette usual = QApplication::palette();
        ~LookKept() { QApplication::setPalette(usual); }
    } kept;
    struct Case {
        bool dark;
        bool ticked;
        const char* id;
    };
    for (const Case& c : {Case{false, false, "tool:brew:wakeonlan"}, Case{false, false, "tool:brew:wget"},
                          Case{false, true, "tool:brew:wget"}, Case{true, false, "tool:brew:wakeonlan"},
                          Case{true, true, "tool:brew:wakeonlan"}, Case{true, true, "tool:brew:wget"}}) {
        SCOPED_TRACE(std::string(c.id) + (c.ticked ? " ticked" : "") + (c.dark ? " dark" : " light"));
        const QPalette look = UITestDemoWorld::palette(c.dark);
        AppStyle::install(&look);
        // Ticks both brew entries at once, so the row under test is ticked whichever of the two
        // the case names.
        model->selectedTools = c.ticked ? std::set<std::string>{"brew:wget", "brew:wakeonlan"} : std::set<std::string>{};
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
        auto* row = find<QCheckBox>(QString::fromUtf8(c.id), view.get());
        ASSERT_NE(row, nullptr);
        auto* name = row->findChild<QLabel*>(QStringLiteral("name"));
        auto* line = row->findChild<QLabel*>(QStringLiteral("line"));
        ASSERT_TRUE(name && line);

        // Built only after the look is installed, so that its widgets pick up the same palette and
        // style as the page's row.
        const RowAsBefore before(*name, *line, row->size(), c.ticked);
        EXPECT_EQ(name->font(), before.name->font());
        EXPECT_EQ(name->foregroundRole(), before.name->foregroundRole());
        EXPECT_EQ(name->palette().color(name->foregroundRole()),
                  before.name->palette().color(before.name->foregroundRole()));
        // Where each text starts and how high its line is; a part is only as
        // wide as its text, so clicks beside it are not the box's.
        EXPECT_EQ(name->pos(), before.name->pos());
        EXPECT_EQ(name->height(), before.name->height());
        EXPECT_EQ(line->isVisible(), before.line->isVisible());
        if (line->isVisible()) {
            EXPECT_EQ(line->pos(), before.line->pos());
            EXPECT_EQ(line->height(), before.line->height());
        }
        // The pictures catch what the checks above can't, such as how the box itself is drawn or a
        // shift within a text. The size is compared first, so that a difference there is reported
        // as such.
        const QImage drawn = drawnInPlace(row);
        EXPECT_EQ(drawn.size(), row->size());
        EXPECT_TRUE(drawn == drawnInPlace(before.row));
    }
}

TEST_F(ToolsPage, AllAndNoneWorkPerSection) {
    // A button reads "None" once its whole section is ticked. The tap section has 1 of 1 ticked,
    // brew 1 of 2, so brew still offers "All".
    model->selectedTools = {"tap:velmora/fixtures", "brew:wakeonlan"};
    EXPECT_EQ(sectionButton("tap")->text(), "None");
    EXPECT_EQ(sectionButton("brew")->text(), "All");

    // The first click adds the missing wget and the second removes both brew entries; the tap's
    // tick has to survive both.
    click(sectionButton("brew"));
    EXPECT_EQ(model->selectedTools(),
              (std::set<std::string>{"tap:velmora/fixtures", "brew:wakeonlan", "brew:wget"}));
    EXPECT_EQ(sectionButton("brew")->text(), "None");
    click(sectionButton("brew"));
    EXPECT_EQ(model->selectedTools(), std::set<std::string>{"tap:velmora/fixtures"});

    click("tool:cask:fixture-cask", view.get());
    EXPECT_TRUE(model->selectedTools().contains("cask:fixture-cask"));
    EXPECT_EQ(sectionButton("cask")->text(), "None");
    // The two are the tap left over from above and the cask just ticked.
    EXPECT_EQ(view->installButton()->text(), "Install 2 Selected");
    EXPECT_TRUE(view->installButton()->isEnabled());
}

TEST_F(ToolsPage, FoundationsReadThisMacsOwnInventory) {
    EXPECT_EQ(view->commandLineToolsDetail()->text(), "Installed");
    EXPECT_EQ(view->homebrewDetail()->text(), "Homebrew 4.2.0 at /opt/homebrew");
    EXPECT_FALSE(view->installHomebrewButton()->isVisible());
    EXPECT_FALSE(view->checkAgainButton()->isVisible());

    // Keeps one entry ticked, so that the disabled Install button at the end is due to the missing
    // Homebrew and not to an empty selection.
    model->selectedTools = {"brew:wakeonlan"};
    model->local = inventory(false, std::nullopt);
    EXPECT_EQ(view->commandLineToolsDetail()->text(), "Not installed. The Homebrew installer adds them for you.");
    EXPECT_EQ(view->homebrewDetail()->text(), "Not installed. Needed for the terminal tools below.");
    EXPECT_TRUE(view->installHomebrewButton()->isVisible());
    EXPECT_EQ(view->installHomebrewButton()->objectName(), "tools.installHomebrew");
    EXPECT_EQ(view->installHomebrewButton()->toolTip(),
              "Opens Terminal and runs the official Homebrew installer. It asks for your password.");
    EXPECT_TRUE(view->checkAgainButton()->isVisible());
    // Ticks stay possible, installing does not.
    EXPECT_FALSE(view->installButton()->isEnabled());
}

TEST(ToolsViewRules, HomebrewsProblemsAreTheInspectorsOwnWarnings) {
    MachineInventory local = inventory(true, HomebrewInfo("/usr/local", ""));
    local.warnings = {"brew --version didn't finish within 2 minutes, so it was ended",
                      "couldn't run /usr/local/bin/brew: Permission denied",
                      "couldn't run /opt/homebrew/bin/brew: Permission denied",
                      "couldn't read Homebrew's cask list: brew info --cask: not a cask JSON document",
                      "couldn't read Energy & Sleep settings: /usr/bin/pmset -g custom didn't finish within 2 minutes, "
                      "so it was ended",
                      "couldn't tell Homebrew's folder from /tools/brew: the path doesn't end in /bin/brew"};
    // Four of the six warnings are kept, in their order. The third is dropped because it names the
    // brew under /opt/homebrew while this Mac's is in /usr/local, and the fifth because it is
    // about pmset.
    EXPECT_EQ(ToolsView::homebrewProblems(local),
              (std::vector<std::string>{local.warnings[0], local.warnings[1], local.warnings[3], local.warnings[5]}));
    // Without Homebrew, no problem is Homebrew's.
    local.tools.homebrew = std::nullopt;
    // The warnings are still in local here, so the empty result comes from the missing Homebrew
    // alone.
    EXPECT_TRUE(ToolsView::homebrewProblems(local).empty());
}

// A Homebrew that ran out of time while this Mac was captured: the page says
// so under Homebrew, where the missing list it affects begins, and offers to
// compare again.
TEST_F(ToolsPage, AHomebrewThatDidntAnswerIsSaidUnderHomebrew) {
    EXPECT_FALSE(view->homebrewProblems()->isVisible());
    MachineInventory local = inventory(true, HomebrewInfo("/opt/homebrew", ""));
    // The last warning says that a command couldn't be run, but the command is pmset, so only the
    // first two belong under Homebrew.
    local.warnings = {"brew --version didn't finish within 2 minutes, so it was ended",
                      "brew bundle dump --file=- --force wasn't run, as Homebrew didn't finish within 2 minutes",
                      "couldn't read Energy & Sleep settings: couldn't run /usr/bin/pmset: No such file or directory"};
    model->local = local;
    // The label has just become visible, so its place and its lines are known only after the
    // layout has run.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents();

    EXPECT_EQ(view->homebrewDetail()->text(), "Homebrew at /opt/homebrew");
    LineLimitedLabel* problems = view->homebrewProblems();
    ASSERT_TRUE(problems->isVisible());
    EXPECT_EQ(problems->text().toStdString(), local.warnings[0] + "\n" + local.warnings[1]);
    // Two warnings on two lines: at this width neither is wrapped or left out.
    EXPECT_EQ(problems->shownLines().size(), 2);
    expectWholeLinesDrawn(problems, 2);
    // Inside the Foundations box, below Homebrew's detail and lined up with it.
    QWidget* box = view->homebrewDetail()->parentWidget();
    // The detail's geometry is relative to box, its parent; the label's rectangle is mapped into
    // the same coordinates so that the two can be compared.
    const QRect shown(problems->mapTo(box, QPoint(0, 0)), problems->size());
    EXPECT_TRUE(box->rect().contains(shown)) << "cut by its box";
    const QRect detail = view->homebrewDetail()->geometry();
    // QRect's bottom() is the last row inside the rectangle, so a greater top means that the two
    // don't overlap.
    EXPECT_GT(shown.top(), detail.bottom());
    EXPECT_EQ(shown.left(), detail.left());
    EXPECT_TRUE(view->checkAgainButton()->isVisible());
    EXPECT_FALSE(view->installHomebrewButton()->isVisible());

    // An inventory with a version and no warnings must take the message and the "check again"
    // button away again.
    model->local = inventory(true, HomebrewInfo("/opt/homebrew", "Homebrew 4.2.0"));
    EXPECT_FALSE(problems->isVisible());
    EXPECT_FALSE(view->checkAgainButton()->isVisible());
}

TEST_F(ToolsPage, NothingMissingNamesTheOtherMac) {
    SetupReport report = toolsReport();
    // The report stays and only its list is emptied; with no report at all the text would have no
    // Mac to name.
    report.missingTools.clear();
    model->report = report;
    EXPECT_EQ(view->sections().count(), 0);
    EXPECT_TRUE(view->nothingMissing()->isVisible());
    EXPECT_EQ(view->nothingMissingText()->text(), "This Mac has every Homebrew repository and package Studio has.");
}

TEST_F(ToolsPage, TheLogShowsTheLatestOutput) {
    EXPECT_EQ(textOf("tools.log", view.get()), "Nothing run yet.");
    std::string log;
    // The 400 lines are more than the log can show at once. Without the overflow, the scroll bar's
    // value and maximum would both be 0 and the check for the end would prove nothing.
    for (int i = 0; i < 400; ++i) log += "Installing tool" + std::to_string(i) + "\n";
    model->toolsLog = log;
    EXPECT_EQ(view->log()->toPlainText().toStdString(), log);
    EXPECT_EQ(view->log()->verticalScrollBar()->value(), view->log()->verticalScrollBar()->maximum());
    EXPECT_GT(view->log()->verticalScrollBar()->maximum(), 0);

    model->isInstallingTools = true;
    EXPECT_TRUE(view->installButton()->isBusy());
    EXPECT_FALSE(view->installButton()->isEnabled());
}

// The whole road over the simulated Homebrew: pair with a Mac whose Homebrew
// has four entries, tick every missing one on the page, install, and read the
// bundle installer's last line in the log.
TEST(ToolsPageWithAPairedMac, InstallingEveryMissingToolEndsTheLogWithTheInstallerSummary) {
    ModelFixture fixture;
    // Both Macs run the simulated Homebrew: the other Mac's has four entries, this Mac's one.
    auto theirs = std::make_shared<FakeBrewRunner>(
        BrewfileParser::parse("tap \"velmora/fixtures\"\nbrew \"lynx\"\nbrew \"wakeonlan\"\ncask \"fixture-cask\"\n"),
        std::map<std::string, std::string>{{"fixture-cask", "Fixture Cask App.app"}}, "Homebrew 9.9.9 (UI test)");
    ServicesHome studio("Studio");
    // Studio's inspector and tool runner share one simulated Homebrew. The parts are set before
    // make(), which builds the services from them.
    studio.parts.inspector = ToolInspector(theirs, ToolInspector::defaultBrewPaths(), [](const std::string&) { return true; });
    studio.parts.toolRunner = theirs;
    auto studioServices = studio.make();
    const std::uint16_t port = studioServices->startServer();

    auto ours = std::make_shared<FakeBrewRunner>(BrewfileParser::parse("brew \"lynx\"\n"),
                                                 std::map<std::string, std::string>{}, "Homebrew 9.9.9 (UI test)");
    // The inspector and the tool runner get the same object, so what the install adds is what the
    // next inspection of this Mac reads. The last check of the test depends on that.
    fixture.home.parts.inspector = ToolInspector(ours, ToolInspector::defaultBrewPaths(), [](const std::string&) { return true; });
    fixture.home.parts.toolRunner = ours;
    AppModel& model = fixture.build();

    bool paired = false;
    bool done = false;
    // Pairing runs over loopback with the code Studio shows at its own clock's time. The callback
    // comes later, while the loop below runs, and writes to the two locals, which must live until
    // then.
    model.pair("127.0.0.1", port, studioServices->pairing()->currentCode(studio.clock->now()), [&](bool ok) {
        paired = ok;
        done = true;
    });
    // Running out of time fails here, while a pairing that was refused fails on the next line, as
    // done and paired are kept apart.
    ASSERT_TRUE(fixture.main->runUntil([&] { return done; }, std::chrono::seconds(30)));
    ASSERT_TRUE(paired);

    ToolsView view(model);
    view.show();
    // Nothing waits for the comparison here: its report must already be in the model when pairing
    // has called back.
    ASSERT_NE(find<QCheckBox>("tool:tap:velmora/fixtures", &view), nullptr);
    // The section buttons are toggles. Starting with nothing ticked makes the one click on each
    // mean "All"; on a section that is already full it would untick everything.
    model.selectedTools = {};
    for (const char* kind : {"tap", "brew", "cask"}) {
        auto* section = static_cast<QGroupBox*>(view.sections().row(kind));
        ASSERT_NE(section, nullptr) << kind;
        click(section->findChild<QPushButton*>());
    }
    // Studio has four entries and this Mac already has lynx, which leaves three, the number the
    // installer's summary gives below.
    EXPECT_EQ(model.selectedTools(),
              (std::set<std::string>{"tap:velmora/fixtures", "brew:wakeonlan", "cask:fixture-cask"}));
    ASSERT_TRUE(click("tools.install", &view));
    // Both conditions are needed: before the run starts, the installing flag is false as well, and
    // the empty log keeps the wait from ending at once.
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return !model.isInstallingTools() && !model.toolsLog().empty(); }));
    // Only the end is compared, since the log may hold the installer's earlier output before the
    // summary.
    EXPECT_TRUE(textOf("tools.log", &view).ends_with(
        "brew bundle install complete! 3 Brewfile dependencies now installed.\n"))
        << textOf("tools.log", &view);
    // The comparison after the run finds nothing missing any more.
    ASSERT_TRUE(driveUntil(*fixture.main, [&] { return model.report() && model.report()->missingTools.empty(); }));
    EXPECT_TRUE(view.nothingMissing()->isVisible());
}

}  // namespace
}  // namespace quillmere

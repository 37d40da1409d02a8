/*
 * Shows whether this Mac has the Command Line Tools and Homebrew, lists the Brewfile entries it
 * lacks by kind, and starts their installation with the output below. The constructor builds a
 * splitter with the list above and the log pane underneath, then connects each model value to the
 * update methods that read it. The report feeds the sections, the local inventory feeds the
 * foundations, and the selection feeds both the tick boxes and the install button. Presses call
 * the model, and their results come back through the same observers. Of the model's data, the page
 * keeps just the log text already shown, so that it can append to it.
 */
#include "App/UI/ToolsView.hpp"

#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/ActionFooter.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/LabelledTickBox.hpp"
#include "App/UI/Widgets/LineLimitedLabel.hpp"
#include "App/UI/Widgets/SelectableSection.hpp"
#include "App/UI/Widgets/TickedKeys.hpp"

#include <QFontDatabase>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStringList>
#include <QTextCursor>
#include <QVBoxLayout>

#include <algorithm>
#include <iterator>

namespace quillmere {

namespace {

// Scales the point size, so a 12-point font becomes 10.2 points.
QFont caption(QFont font) {
    font.setPointSizeF(font.pointSizeF() * 0.85);
    return font;
}

// The installed mark's side; what lines up with the texts beside it skips it.
constexpr int foundationIconSize = 16;
// Homebrew's problems of one capture: its three commands, and a reading.
constexpr int homebrewProblemLines = 6;

// Both marks are painted at one size, so the texts beside them stay in place when the state
// changes, and so does the indent of the problems row.
void showInstalled(QLabel* icon, bool installed) {
    if (installed) Colours::paintIcon(icon, "checkmark.circle.fill", Colours::Tint::green, foundationIconSize);
    else Colours::paintIcon(icon, "xmark.circle.fill", Colours::Tint::red, foundationIconSize);
}

// One foundation: the installed mark, the title with its detail below, and
// room after it (where the Homebrew row puts its buttons).
QHBoxLayout* foundationRow(QWidget* parent, const QString& title, QLabel** icon, QLabel** detail) {
    // Returned without a parent: the caller has to add it to a layout. The labels belong to the
    // parent widget, and icon and detail are handed back so that updateFoundations() can change
    // them later.
    auto* row = new QHBoxLayout;
    *icon = new QLabel(parent);
    row->addWidget(*icon, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(plainLabel(parent, title));
    *detail = plainLabel(parent);
    (*detail)->setFont(caption((*detail)->font()));
    (*detail)->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(*detail);
    row->addLayout(column);
    // Pushes whatever the caller adds afterwards to the right edge.
    row->addStretch(1);
    return row;
}

// One entry of a kind's section: its tick box, labelled with its name and,
// when that says more than the name, its Brewfile line under it.
QWidget* toolRow(AppModel& model, const BrewfileEntry& entry) {
    // Both labels start out empty; presentTools() writes their texts, as it does again on each
    // later update.
    auto* tick = new LabelledTickBox;
    tick->setObjectName(QStringLiteral("tool:") + fromUtf8(entry.id()));
    tick->setAccessibleName(fromUtf8(entry.name));
    auto* name = plainLabel(tick);
    // presentTools() finds the two labels by the object names "name" and "line" and uses the
    // result without a null check, so a name changed here must change there too.
    name->setObjectName(QStringLiteral("name"));
    tick->addToLabel(name);
    auto* line = plainLabel(tick);
    line->setObjectName(QStringLiteral("line"));
    QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    line->setFont(caption(mono));
    line->setForegroundRole(QPalette::PlaceholderText);
    tick->addToLabel(line);
    // Ties the box to the entry's id in the model's selection. A change of that selection comes
    // back through the observer in the constructor, which brings the rows up to date again.
    TickedKeys::bind(tick, model.selectedTools, entry.id());
    return tick;
}

// One kind's section: a header with the count and the All/None button, and a
// tick box per entry.
void presentTools(SelectableSection& section, AppModel& model, BrewfileEntry::Kind kind,
                  const std::vector<BrewfileEntry>& entries) {
    // Three missing formulae give "Command-line tools (formulae) missing here (3)".
    section.setHeading(fromUtf8(ToolsView::sectionTitle(kind)) + QStringLiteral(" missing here (") +
                       QString::number(entries.size()) + QStringLiteral(")"));
    std::vector<std::string> keys;
    for (const auto& entry : entries) keys.push_back(entry.id());
    SelectableRows& rows = section.rows();
    // The callbacks take their index into entries, which has the same order as keys, so it does no
    // harm that keys is moved away here. They also capture locals by reference and so must not
    // outlive this call.
    rows.sync(
        std::move(keys), [&](std::size_t i) -> QWidget* { return toolRow(model, entries[i]); },
        [&](QWidget* row, std::size_t i) {
            // Run for rows on every update, since the selection may have changed elsewhere, for
            // example through the section's All/None button.
            rows.showTick(static_cast<LabelledTickBox*>(row), entries[i].id());
            auto* line = row->findChild<QLabel*>(QStringLiteral("line"));
            line->setText(fromUtf8(entries[i].line));
            // Hides the second label when it would just repeat the kind and the name; entries with
            // options keep it.
            line->setVisible(!ToolsView::isPlainLine(entries[i]));
            row->findChild<QLabel*>(QStringLiteral("name"))->setText(fromUtf8(entries[i].name));
        });
}

}  // namespace

std::string ToolsView::sectionTitle(BrewfileEntry::Kind kind) {
    // There is no default case, so a compiler that checks enum switches can point out a kind added
    // later. The return after the switch covers values outside the enum.
    switch (kind) {
        case BrewfileEntry::Kind::tap: return "Repositories (taps)";
        case BrewfileEntry::Kind::brew: return "Command-line tools (formulae)";
        case BrewfileEntry::Kind::cask: return "Apps via Homebrew (casks)";
        case BrewfileEntry::Kind::mas: return "App Store apps via mas";
        case BrewfileEntry::Kind::vscode: return "VS Code extensions";
        case BrewfileEntry::Kind::other: return "Other Brewfile entries";
    }
    return "Other Brewfile entries";
}

bool ToolsView::isPlainLine(const BrewfileEntry& entry) {
    // The comparison is exact, spacing included. With the raw value brew and the name wget, the
    // line brew "wget" is plain, while brew "wget", link: false is not.
    return entry.line == std::string(rawValue(entry.kind)) + " \"" + entry.name + "\"";
}

// Keeps the entries in the order they have in missing. The result may be empty, and
// updateSections() then leaves that kind out.
std::vector<BrewfileEntry> ToolsView::entries(const std::vector<BrewfileEntry>& missing, BrewfileEntry::Kind kind) {
    std::vector<BrewfileEntry> section;
    std::copy_if(missing.begin(), missing.end(), std::back_inserter(section),
                 [kind](const BrewfileEntry& entry) { return entry.kind == kind; });
    return section;
}

std::vector<std::string> ToolsView::homebrewProblems(const MachineInventory& local) {
    std::vector<std::string> problems;
    // Needed before the prefix is read below, and without Homebrew there is nothing it could have
    // failed to answer.
    if (!local.tools.homebrew) return problems;
    // The inspector's own texts: its commands' names, its launch failure
    // naming Homebrew's path, and the folder or cask list it couldn't read.
    const std::string launch = "couldn't run " + local.tools.homebrew->prefix + "/bin/brew: ";
    // Picks warnings by how they begin, so these texts must stay in step with the inspector's
    // wording; a reworded warning would no longer appear here. With the prefix /opt/homebrew, the
    // launch text is "couldn't run /opt/homebrew/bin/brew: ". Warnings that match none of the four
    // beginnings are left out.
    for (const auto& warning : local.warnings) {
        if (warning.starts_with("brew ") || warning.starts_with(launch) ||
            warning.starts_with("couldn't read Homebrew's ") || warning.starts_with("couldn't tell Homebrew's ")) {
            problems.push_back(warning);
        }
    }
    return problems;
}

ToolsView::ToolsView(AppModel& model, QWidget* parent) : ComparisonPage(model, parent), model_(model) {
    page_ = new QSplitter(Qt::Vertical, faces());
    // Neither pane can be dragged away to nothing; the minimum heights of 220 and 120 then limit
    // how small each can get.
    page_->setChildrenCollapsible(false);
    addFace(page_);

    // The list: foundations, then what is missing.
    auto* scroll = new QScrollArea(page_);
    // Lets the list follow the width of the scroll area, which the word-wrapped text inside needs
    // in order to wrap.
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    auto* list = new QWidget(scroll);
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(12, 12, 12, 12);

    auto* foundations = new QGroupBox(QStringLiteral("Foundations"), list);
    auto* foundationColumn = new QVBoxLayout(foundations);
    // Also sets cltIcon_ and cltDetail_, whose contents wait for updateFoundations(); the Homebrew
    // row below does the same with its own pair.
    foundationColumn->addLayout(foundationRow(foundations, QStringLiteral("Command Line Tools"), &cltIcon_, &cltDetail_));
    auto* brewRow = foundationRow(foundations, QStringLiteral("Homebrew"), &brewIcon_, &brewDetail_);
    installHomebrew_ = new QPushButton(QStringLiteral("Install Homebrew\u2026"), foundations);
    installHomebrew_->setObjectName(QStringLiteral("tools.installHomebrew"));
    installHomebrew_->setToolTip(
        QStringLiteral("Opens Terminal and runs the official Homebrew installer. It asks for your password."));
    // Added after the row's stretch, so this button and the next one sit at the right.
    brewRow->addWidget(installHomebrew_);
    checkAgain_ = new QPushButton(QStringLiteral("Check Again"), foundations);
    brewRow->addWidget(checkAgain_);
    foundationColumn->addLayout(brewRow);
    // What Homebrew didn't answer: the lists below lack what it would have
    // said. Under the detail, across the box; shown only when there is some.
    brewProblemsRow_ = new QWidget(foundations);
    auto* problemsRow = new QHBoxLayout(brewProblemsRow_);
    problemsRow->setContentsMargins(0, 0, 0, 0);
    // Where the mark is above: the row's own spacing then follows, as there.
    auto* underTheMark = new QWidget(brewProblemsRow_);
    underTheMark->setFixedWidth(foundationIconSize);
    problemsRow->addWidget(underTheMark);
    brewProblems_ = new LineLimitedLabel(homebrewProblemLines, brewProblemsRow_);
    // The warnings are shown literally. With QLabel's automatic format, text that looks like
    // markup would be rendered as rich text.
    brewProblems_->setTextFormat(Qt::PlainText);
    brewProblems_->setObjectName(QStringLiteral("tools.homebrewProblems"));
    brewProblems_->setFont(caption(brewProblems_->font()));
    Colours::paintText(brewProblems_, Colours::Tint::orange);
    problemsRow->addWidget(brewProblems_, 1);
    foundationColumn->addWidget(brewProblemsRow_);
    column->addWidget(foundations);
    QObject::connect(installHomebrew_, &QPushButton::clicked, this, [this] { model_.installHomebrew(); });
    // This is the model's refresh(), not the page's own method of that name, which only redraws.
    // What the model finds reaches the page through the observers below.
    QObject::connect(checkAgain_, &QPushButton::clicked, this, [this] { model_.refresh(); });

    nothingMissing_ = new QGroupBox(list);
    auto* nothingRow = new QHBoxLayout(nothingMissing_);
    auto* tick = new QLabel(nothingMissing_);
    Colours::paintIcon(tick, "checkmark.circle", Colours::Tint::secondary, 16);
    nothingRow->addWidget(tick);
    nothingMissingText_ = plainLabel(nothingMissing_);
    // The sentence contains the other Mac's name, so its length isn't known in advance.
    nothingMissingText_->setWordWrap(true);
    nothingMissingText_->setForegroundRole(QPalette::PlaceholderText);
    nothingRow->addWidget(nothingMissingText_, 1);
    column->addWidget(nothingMissing_);

    auto* sections = new QWidget(list);
    // The sections get a widget of their own, which keeps them below the fixed boxes however many
    // there are. It must exist before the first refresh().
    sections_ = std::make_unique<KeyedRows>(sections);
    column->addWidget(sections);
    // Keeps the boxes together at the top when they are shorter than the visible area.
    column->addStretch(1);
    // Comes after the list's layout has been filled: QScrollArea expects the layout to be set by
    // then. It takes ownership of the widget as well.
    scroll->setWidget(list);
    page_->addWidget(scroll);

    // The output pane.
    auto* output = new QWidget(page_);
    output->setMinimumHeight(120);
    auto* outputColumn = new QVBoxLayout(output);
    outputColumn->setContentsMargins(0, 0, 0, 0);
    outputColumn->setSpacing(0);
    auto* header = new QHBoxLayout;
    header->setContentsMargins(10, 10, 10, 10);
    auto* heading = plainLabel(output, QStringLiteral("Install output"));
    heading->setFont(caption(heading->font()));
    heading->setForegroundRole(QPalette::PlaceholderText);
    header->addWidget(heading);
    header->addStretch(1);
    install_ = new BusyButton(output);
    install_->setObjectName(QStringLiteral("tools.install"));
    install_->pressOnReturn(page_);
    header->addWidget(install_);
    QObject::connect(install_, &QPushButton::clicked, this, [this] { model_.installSelectedTools(); });
    outputColumn->addLayout(header);
    log_ = new QPlainTextEdit(output);
    log_->setObjectName(QStringLiteral("tools.log"));
    log_->setReadOnly(true);
    // With the bar there from the start, the text keeps its width and doesn't wrap anew once the
    // log outgrows the pane.
    log_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    log_->setFont(caption(QFontDatabase::systemFont(QFontDatabase::FixedFont)));
    log_->document()->setDocumentMargin(10);
    log_->setBackgroundRole(QPalette::AlternateBase);
    outputColumn->addWidget(log_, 1);
    page_->addWidget(output);
    // The indexes follow the order of the addWidget() calls: 0 is the list, 1 the output. Extra
    // height is shared about 3 to 1, so 400 more pixels give roughly 300 to the list and 100 to
    // the log.
    page_->setStretchFactor(0, 3);
    page_->setStretchFactor(1, 1);

    // Must stay after the last widget is built, because the four updates it runs touch labels,
    // buttons, sections and the log without checking that they exist.
    refresh();
    modelChanges_ += model_.report.observe([this] { refresh(); });
    modelChanges_ += model_.local.observe([this] { refresh(); });
    // The sections are included because their tick boxes show the selection; the foundations and
    // the log don't depend on it.
    modelChanges_ += model_.selectedTools.observe([this] {
        updateSections();
        updateInstall();
    });
    modelChanges_ += model_.isInstallingTools.observe([this] { updateInstall(); });
    modelChanges_ += model_.toolsLog.observe([this] { updateLog(); });
}

ToolsView::~ToolsView() = default;

void ToolsView::refresh() {
    // Both values are needed: the report says what is missing, the local inventory says what is
    // installed here. The updates below run even when one is absent, and each copes with that by
    // itself.
    const bool ready = model_.report().has_value() && model_.local().has_value();
    showFace(page_, ready);
    updateFoundations();
    updateSections();
    updateInstall();
    updateLog();
}

void ToolsView::updateFoundations() {
    const auto& local = model_.local();
    // Leaves the row contents as they were; refresh() has already told showFace() that the page
    // isn't ready.
    if (!local) return;
    const bool clt = local->tools.commandLineTools;
    showInstalled(cltIcon_, clt);
    cltDetail_->setText(clt ? QStringLiteral("Installed")
                            : QStringLiteral("Not installed. The Homebrew installer adds them for you."));
    const auto& brew = local->tools.homebrew;
    showInstalled(brewIcon_, brew.has_value());
    // A Homebrew that didn't tell its version is still there.
    const QString version = brew && !brew->version.empty() ? fromUtf8(brew->version) : QStringLiteral("Homebrew");
    // Version 4.2.0 under /opt/homebrew reads "4.2.0 at /opt/homebrew"; with an empty version it
    // reads "Homebrew at /opt/homebrew".
    brewDetail_->setText(brew ? version + QStringLiteral(" at ") + fromUtf8(brew->prefix)
                              : QStringLiteral("Not installed. Needed for the terminal tools below."));
    QStringList problems;
    for (const auto& problem : homebrewProblems(*local)) problems << fromUtf8(problem);
    // Puts each problem on a line of its own, which is how the label's limit of six lines is
    // counted out.
    brewProblems_->setText(problems.join(QLatin1Char('\n')));
    brewProblemsRow_->setVisible(!problems.isEmpty());
    installHomebrew_->setVisible(!brew);
    // The button stays when Homebrew is installed but left something unanswered, so that the user
    // can ask again. It goes once Homebrew is there and no problem is left.
    checkAgain_->setVisible(!brew || !problems.isEmpty());
}

void ToolsView::updateSections() {
    const auto& report = model_.report();
    // Without a report, an empty key list asks for no sections at all, so the callbacks can be
    // empty too.
    if (!report) {
        sections_->sync({}, {}, {});
        return;
    }
    nothingMissing_->setVisible(report->missingTools.empty());
    nothingMissingText_->setText(QStringLiteral("This Mac has every Homebrew repository and package ") +
                                 fromUtf8(report->remoteMachine) + QStringLiteral(" has."));
    std::vector<std::string> keys;
    std::vector<std::vector<BrewfileEntry>> groups;
    std::vector<BrewfileEntry::Kind> kinds;
    // The order of allCases decides the order of the sections, whatever the order of the report.
    // The three vectors grow together and skip empty kinds, so i is a position among the sections
    // shown: with two kinds missing it is 0 or 1, wherever those kinds stand in allCases.
    for (BrewfileEntry::Kind kind : BrewfileEntry::allCases) {
        auto group = entries(report->missingTools, kind);
        if (group.empty()) continue;
        keys.emplace_back(rawValue(kind));
        groups.push_back(std::move(group));
        kinds.push_back(kind);
    }
    // The callbacks read kinds and groups from this call by reference, so they are valid only
    // until sync() returns.
    sections_->sync(
        keys,
        [&](std::size_t i) -> QWidget* {
            auto* section = new SelectableSection(model_.selectedTools, {QStringLiteral("All"), QStringLiteral("None")});
            section->setObjectName(QStringLiteral("tools.section:") + fromUtf8(rawValue(kinds[i])));
            return section;
        },
        [&](QWidget* section, std::size_t i) {
            // Also runs after a change of the selection, when the entries are the same but the
            // ticks may differ.
            presentTools(*static_cast<SelectableSection*>(section), model_, kinds[i], groups[i]);
        });
}

void ToolsView::updateInstall() {
    const auto& local = model_.local();
    // False both when there is no local inventory yet and when it has no Homebrew; showAction()
    // gets this as a condition besides the count and the running state.
    const bool hasBrew = local && local->tools.homebrew.has_value();
    const auto count = model_.selectedTools().size();
    showAction(install_, installSelectedLabel(count), count, model_.isInstallingTools(), hasBrew);
}

void ToolsView::updateLog() {
    const std::string& text = model_.toolsLog();
    if (text.empty()) {
        // Forgetting the old text makes the next output take the last branch, which replaces the
        // placeholder; appending would leave "Nothing run yet." above it.
        shownLog_.clear();
        log_->setPlainText(QStringLiteral("Nothing run yet."));
    } else if (text.starts_with(shownLog_) && !shownLog_.empty()) {
        // The log grows chunk by chunk during a run: add only what is new, so
        // a long run does not redraw everything for every chunk.
        if (text.size() > shownLog_.size()) {
            // A cursor of its own adds the text without moving the user's cursor or selection, and
            // it can write although the widget is read-only for the user. If "ab" is shown and the
            // log is now "abcd", just "cd" is inserted.
            QTextCursor end(log_->document());
            end.movePosition(QTextCursor::End);
            end.insertText(fromUtf8(std::string_view(text).substr(shownLog_.size())));
            shownLog_ = text;
        }
    } else {
        // The log doesn't continue what is shown, as with the first output or a log that started
        // over, so the whole text is replaced and remembered for the next comparison.
        shownLog_ = text;
        log_->setPlainText(fromUtf8(text));
    }
    // The latest output is what matters: keep the end in view.
    log_->verticalScrollBar()->setValue(log_->verticalScrollBar()->maximum());
}

}  // namespace quillmere

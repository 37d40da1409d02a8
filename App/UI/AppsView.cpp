/*
 * Shows the comparison report's apps in three tabs and lets the user install the ticked missing
 * ones. The static functions compute titles and filtered lists from a report; the update methods
 * push those into widgets that the constructor builds once. Control runs in a loop through the
 * model: clicks change the model or call it, its observers then call the update methods, and these
 * read the state back. The report, the ticks and the install results live in the model, while the
 * view itself keeps just the current tab and the filter text. The order of `allTabs`, of the tab
 * bar and of the stacked pages has to stay the same, since a tab's number is used as the index
 * into each.
 */
#include "App/UI/AppsView.hpp"

#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/ActionFooter.hpp"
#include "App/UI/Widgets/CheckmarkState.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/MissingAppRow.hpp"
#include "App/UI/Widgets/SearchField.hpp"
#include "App/UI/Widgets/SelectableRows.hpp"
#include "App/UI/Widgets/SourceBadge.hpp"
#include "App/UI/Widgets/TextStyles.hpp"
#include "Platform/LocalizedText.hpp"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QTabBar>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// Keeps the order of the list, so key number i belongs to entry i; the row callbacks in
// `updateMissing` depend on that.
std::vector<std::string> bundleIDs(const std::vector<MissingApp>& list) {
    std::vector<std::string> ids;
    for (const auto& missing : list) ids.push_back(missing.app.bundleID);
    return ids;
}

// A row of the versions' or the extras' list: the app's name (the label
// "name") at the left; the rest goes into `layout` after the stretch.
QWidget* appNameRow(QHBoxLayout** layout) {
    // Created without a parent: the row callbacks return it to `KeyedRows::sync`.
    auto* row = new QWidget;
    *layout = new QHBoxLayout(row);
    (*layout)->setContentsMargins(0, 2, 0, 2);
    auto* name = plainLabel(row);
    // The update callbacks find the label again by this name and use it without a null check, so
    // the two spellings must agree.
    name->setObjectName(QStringLiteral("name"));
    (*layout)->addWidget(name);
    (*layout)->addStretch(1);
    return row;
}

// A scrolling list whose rows go into `rows`; the placeholder, when given,
// lies over the middle of the list: both share one cell, the placeholder on
// top, rather than the placeholder being stacked under the list.
QWidget* listArea(QWidget* parent, QWidget** rows, QWidget** placeholder = nullptr,
                  const QString& placeholderTitle = {}) {
    auto* holder = new QWidget(parent);
    auto* cell = new QGridLayout(holder);
    cell->setContentsMargins(0, 0, 0, 0);
    cell->addWidget(scrollingRows(holder, QMargins(12, 8, 12, 8), rows), 0, 0);
    // The versions and extras tabs ask for a placeholder. The missing tab passes none, because it
    // swaps between two whole pages instead.
    if (placeholder != nullptr) {
        *placeholder = checkmarkState(holder, placeholderTitle);
        cell->addWidget(*placeholder, 0, 0);
    }
    return holder;
}

}  // namespace

// The same strings serve as the titles on screen and as the keys that `tab` turns back into a
// value, so rewording one changes both.
std::string_view AppsView::rawValue(Tab tab) {
    switch (tab) {
        case Tab::missing: return "Missing on this Mac";
        case Tab::versions: return "Different versions";
        case Tab::extra: return "Only on this Mac";
    }
    // Reached only with a value outside the enum; it falls back to the first tab.
    return "Missing on this Mac";
}

// The match is exact: "Different versions" is found, but a title with its count, such as
// "Different versions (2)", gives nullopt.
std::optional<AppsView::Tab> AppsView::tab(std::string_view raw) {
    for (Tab t : allTabs) {
        if (rawValue(t) == raw) return t;
    }
    return std::nullopt;
}

std::string AppsView::label(Tab tab, const SetupReport& report) {
    std::size_t count = 0;
    switch (tab) {
        case Tab::missing: count = report.missingApps.size(); break;
        case Tab::versions: count = report.versionDifferences.size(); break;
        case Tab::extra: count = report.extraApps.size(); break;
    }
    return std::string(rawValue(tab)) + " (" + std::to_string(count) + ")";
}

bool AppsView::matches(std::string_view name, std::string_view search) {
    return search.empty() || LocalizedText::localizedCaseInsensitiveContains(name, search);
}

// Keeps the report's order and copies the entries, so the result doesn't depend on the report
// staying as it is.
std::vector<MissingApp> AppsView::missingList(const SetupReport& report, std::string_view search) {
    std::vector<MissingApp> list;
    for (const auto& missing : report.missingApps) {
        if (matches(missing.app.name, search)) list.push_back(missing);
    }
    return list;
}

// The filter looks at the name the app has on this Mac; the remote record's name plays no part.
std::vector<VersionDifference> AppsView::versionList(const SetupReport& report, std::string_view search) {
    std::vector<VersionDifference> list;
    for (const auto& difference : report.versionDifferences) {
        if (matches(difference.local.name, search)) list.push_back(difference);
    }
    return list;
}

std::vector<AppRecord> AppsView::extraList(const SetupReport& report, std::string_view search) {
    std::vector<AppRecord> list;
    for (const auto& app : report.extraApps) {
        if (matches(app.name, search)) list.push_back(app);
    }
    return list;
}

bool AppsView::allSelected(const std::vector<MissingApp>& list, const std::set<std::string>& selected) {
    return SelectableRows::allTicked(bundleIDs(list), selected);
}

// Builds the widgets first, then connects signals, fills the page and starts observing. `refresh`
// touches nearly every widget field and both kinds of row list, so it can't be called before all
// of them are set.
AppsView::AppsView(AppModel& model, QWidget* parent) : ComparisonPage(model, parent), model_(model) {
    page_ = new QWidget(faces());
    addFace(page_);
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // The filter sits at the top of the page, above the tabs it filters.
    auto* top = new QHBoxLayout;
    top->setContentsMargins(12, 12, 12, 0);
    tabs_ = new QTabBar(page_);
    tabs_->setObjectName(QStringLiteral("apps.tabs"));
    tabs_->setAccessibleName(QStringLiteral("Show"));
    tabs_->setExpanding(false);
    tabs_->setDrawBase(false);
    // Added in enum order, so that a tab's index equals its enum value. The counts are added by
    // `updateTabs` once there is a report.
    for (Tab t : allTabs) tabs_->addTab(fromUtf8(rawValue(t)));
    top->addWidget(tabs_);
    top->addStretch(1);
    search_ = new SearchField(QStringLiteral("Filter apps"), page_);
    search_->setObjectName(QStringLiteral("apps.search"));
    search_->setMinimumWidth(180);
    top->addWidget(search_);
    column->addLayout(top);
    column->addSpacing(12);

    results_ = new QFrame(page_);
    results_->setObjectName(QStringLiteral("appsResultsBanner"));
    // Only the strip itself is tinted, not the labels on it (a label is a frame too).
    results_->setStyleSheet(QStringLiteral("QFrame#appsResultsBanner { background-color: rgba(52, 199, 89, 20); }"));
    auto* banner = new QHBoxLayout(results_);
    banner->setContentsMargins(10, 10, 10, 10);
    auto* seal = new QLabel(results_);
    Colours::paintIcon(seal, "checkmark.seal", Colours::Tint::green, 16);
    banner->addWidget(seal, 0, Qt::AlignTop);
    resultsText_ = plainLabel(results_);
    resultsText_->setObjectName(QStringLiteral("apps.results"));
    resultsText_->setWordWrap(true);
    resultsText_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    banner->addWidget(resultsText_, 1, Qt::AlignTop);
    auto* dismiss = new QPushButton(QStringLiteral("Dismiss"), results_);
    dismiss->setFlat(true);
    banner->addWidget(dismiss, 0, Qt::AlignTop);
    // The button doesn't hide the banner itself. Emptying the model's list sets off the observer
    // on `lastAppResults`, and `updateResults` then hides it.
    QObject::connect(dismiss, &QPushButton::clicked, this, [this] { model_.lastAppResults = {}; });
    column->addWidget(results_);
    column->addWidget(divider(page_));

    content_ = new QStackedWidget(page_);
    column->addWidget(content_, 1);

    // Missing on this Mac.
    missingPage_ = new QStackedWidget(content_);
    nothingMissing_ = checkmarkState(missingPage_, QStringLiteral("Nothing missing"), &nothingMissingText_);
    missingPage_->addWidget(nothingMissing_);
    missingListPage_ = new QWidget(missingPage_);
    auto* missingColumn = new QVBoxLayout(missingListPage_);
    missingColumn->setContentsMargins(0, 0, 0, 0);
    missingColumn->setSpacing(0);
    QWidget* missingRows = nullptr;
    missingColumn->addWidget(listArea(missingListPage_, &missingRows), 1);
    // The ticks are kept in the model's `selectedApps`, the same set that `updateInstall` counts.
    missing_ = std::make_unique<SelectableRows>(model_.selectedApps, missingRows);
    select_ = new QPushButton(missingListPage_);
    missing_->setButton(select_, {QStringLiteral("Select All"), QStringLiteral("Select None")});
    const ActionFooter footer =
        addActionFooter(missingColumn, missingListPage_, QStringLiteral("apps.install"), page_, select_);
    explanation_ = footer.caption;
    install_ = footer.button;
    QObject::connect(install_, &QPushButton::clicked, this, [this] { model_.installSelectedApps(); });
    missingPage_->addWidget(missingListPage_);
    // First of the three pages; the versions and extras pages must follow in this order, because
    // `setTab` picks a page by the enum's number.
    content_->addWidget(missingPage_);

    QWidget* versionRows = nullptr;
    content_->addWidget(listArea(content_, &versionRows, &noVersions_, QStringLiteral("No version differences")));
    versionRows_ = std::make_unique<KeyedRows>(versionRows);
    QWidget* extraRows = nullptr;
    content_->addWidget(listArea(content_, &extraRows, &noExtras_, QStringLiteral("No extra apps")));
    extraRows_ = std::make_unique<KeyedRows>(extraRows);

    QObject::connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        // QTabBar reports -1 when it has no current tab, which must not be used as an index into
        // `allTabs`.
        if (index >= 0 && index < 3) setTab(allTabs[index]);
    });
    // All three lists are filtered, not just the visible one, so switching tabs needs no further
    // work. The tab titles and the Install button are left alone, as neither depends on the
    // filter.
    QObject::connect(search_, &QLineEdit::textChanged, this, [this] {
        updateMissing();
        updateVersions();
        updateExtras();
    });

    refresh();
    // `modelChanges_` is the last member declared and so the first destroyed, ahead of the row
    // lists these callbacks use.
    modelChanges_ += model_.report.observe([this] { refresh(); });
    // A tick can change from outside a row, for instance by the Select button, so the rows are
    // brought up to date along with the count on the Install button.
    modelChanges_ += model_.selectedApps.observe([this] {
        updateMissing();
        updateInstall();
    });
    modelChanges_ += model_.isInstallingApps.observe([this] { updateInstall(); });
    modelChanges_ += model_.lastAppResults.observe([this] { updateResults(); });
}

// Defined here because destroying the unique_ptr members needs the full types of `SelectableRows`
// and `KeyedRows`, which the header only forward-declares.
AppsView::~AppsView() = default;

const KeyedRows& AppsView::missingRows() const { return missing_->rows(); }

// Works for both directions: after a click the tab bar is already at the index and just the page
// changes; after a call from code the bar is moved too.
void AppsView::setTab(Tab tab) {
    tab_ = tab;
    const int index = static_cast<int>(tab);
    if (tabs_->currentIndex() != index) {
        // Without the blocker, moving the bar would emit currentChanged and enter `setTab` a
        // second time.
        const QSignalBlocker quiet(tabs_);
        tabs_->setCurrentIndex(index);
    }
    content_->setCurrentIndex(index);
}

std::string AppsView::searchText() const { return search_->text().toStdString(); }

void AppsView::refresh() {
    const bool hasReport = model_.report().has_value();
    showFace(page_, hasReport);
    updateTabs();
    updateResults();
    updateMissing();
    updateVersions();
    updateExtras();
    updateInstall();
    // Applies the remembered tab again, so a new report leaves the user on the tab they were on.
    setTab(tab_);
}

void AppsView::updateTabs() {
    const auto& report = model_.report();
    // Without a report the titles keep the text they last had.
    if (!report) return;
    for (Tab t : allTabs) tabs_->setTabText(static_cast<int>(t), fromUtf8(label(t, *report)));
}

void AppsView::updateResults() {
    const auto& lines = model_.lastAppResults();
    // Visibility follows the list alone: no results means no banner. Otherwise each result gets a
    // line of its own.
    results_->setVisible(!lines.empty());
    QStringList texts;
    for (const auto& line : lines) texts << fromUtf8(line);
    resultsText_->setText(texts.join(QLatin1Char('\n')));
}

void AppsView::updateMissing() {
    const auto& report = model_.report();
    if (!report) {
        // Syncing with no keys empties the list, so no rows of an earlier report stay behind; the
        // callbacks can be empty because there is no row to make or fill.
        missing_->sync({}, {}, {});
        return;
    }
    const std::string peer = report->remoteMachine;
    nothingMissingText_->setText(QStringLiteral("This Mac has every app ") + fromUtf8(peer) + QStringLiteral(" has."));
    explanation_->setText(QStringLiteral("Every app comes from its official source: the App Store, Homebrew or the "
                                         "developer's own site. Nothing is copied from ") +
                          fromUtf8(peer) + QStringLiteral("."));
    // Tests the whole report, not the filtered list. With three apps missing and a filter that
    // matches none, the user gets an empty list, not the claim that nothing is missing.
    if (report->missingApps.empty()) {
        missingPage_->setCurrentWidget(nothingMissing_);
        missing_->sync({}, {}, {});
        return;
    }
    missingPage_->setCurrentWidget(missingListPage_);
    const std::vector<MissingApp> list = missingList(*report, searchText());
    // The callbacks refer to the local `list`, so they are valid only until this method returns.
    // The cast in the second one holds because the first makes nothing but `MissingAppRow` widgets
    // for this list; a different kind of row here would break it.
    missing_->sync(
        bundleIDs(list), [&](std::size_t i) -> QWidget* { return new MissingAppRow(model_, list[i]); },
        [&](QWidget* row, std::size_t i) { static_cast<MissingAppRow*>(row)->setMissing(list[i]); });
}

void AppsView::updateVersions() {
    const auto& report = model_.report();
    const std::vector<VersionDifference> list =
        report ? versionList(*report, searchText()) : std::vector<VersionDifference>{};
    // Shown only when a report exists and has no differences at all. With no report, or with a
    // filter that matches nothing, it stays hidden.
    noVersions_->setVisible(report && report->versionDifferences.empty());
    const QString peer = report ? fromUtf8(report->remoteMachine) : QString();
    std::vector<std::string> keys;
    // One key per entry in list order, so index i in the callbacks is entry i of `list`.
    for (const auto& difference : list) keys.push_back(difference.id());
    // An app whose version is unknown reads "This Mac ?" instead of ending in a blank.
    const auto versionText = [](const std::string& version) {
        return version.empty() ? QStringLiteral("?") : fromUtf8(version);
    };
    // The first callback builds a row with empty labels, the second writes the texts. Everything
    // that can differ between two reports belongs in the second, so that a row kept for the same
    // key can't show old values.
    versionRows_->sync(
        keys,
        [&](std::size_t) -> QWidget* {
            QHBoxLayout* layout = nullptr;
            auto* row = appNameRow(&layout);
            auto* here = plainLabel(row);
            here->setObjectName(QStringLiteral("local"));
            here->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(here);
            auto* arrow = new QLabel(row);
            Colours::paintIcon(arrow, "arrow.left.arrow.right", Colours::Tint::tertiary, 12);
            layout->addWidget(arrow);
            auto* there = plainLabel(row);
            there->setObjectName(QStringLiteral("remote"));
            there->setForegroundRole(QPalette::PlaceholderText);
            layout->addWidget(there);
            return row;
        },
        [&](QWidget* row, std::size_t i) {
            row->findChild<QLabel*>(QStringLiteral("name"))->setText(fromUtf8(list[i].local.name));
            row->findChild<QLabel*>(QStringLiteral("local"))
                ->setText(QStringLiteral("This Mac ") + versionText(list[i].local.version));
            row->findChild<QLabel*>(QStringLiteral("remote"))
                ->setText(peer + QStringLiteral(" ") + versionText(list[i].remote.version));
        });
}

void AppsView::updateExtras() {
    const auto& report = model_.report();
    const std::vector<AppRecord> list = report ? extraList(*report, searchText()) : std::vector<AppRecord>{};
    noExtras_->setVisible(report && report->extraApps.empty());
    std::vector<std::string> keys;
    for (const auto& app : list) keys.push_back(app.bundleID);
    extraRows_->sync(
        keys,
        [&](std::size_t i) -> QWidget* {
            QHBoxLayout* layout = nullptr;
            auto* row = appNameRow(&layout);
            layout->addWidget(new SourceBadge(list[i].source, row));
            return row;
        },
        [&](QWidget* row, std::size_t i) {
            row->findChild<QLabel*>(QStringLiteral("name"))->setText(fromUtf8(list[i].name));
            // The source is set again here although the row was built with one: the same bundle
            // identifier may come with another source in a later report.
            row->findChild<SourceBadge*>()->setSource(list[i].source);
        });
}

void AppsView::updateInstall() {
    // Counts the model's whole selection, not the rows the filter leaves visible, since installing
    // acts on the selection.
    const auto count = model_.selectedApps().size();
    showAction(install_, installSelectedLabel(count), count, model_.isInstallingApps());
}

}  // namespace quillmere

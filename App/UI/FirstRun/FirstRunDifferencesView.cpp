/*
 * Turns the model's comparison state into one of three stacked faces and keeps the first, the
 * tabbed lists of differences, in step with the report. The constructor builds the widgets once
 * and subscribes to the model's fields, whose changes then run the matching update methods.
 * present picks the face and, when there is a report, has updateLists sync the rows, which ends in
 * updateTicks and fitWidth. Clicks on the tabs and buttons go to the model, and the view follows
 * through its subscriptions.
 */
#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/FirstRun/FirstRunLook.hpp"
#include "App/UI/Widgets/MissingAppRow.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/SelectableRows.hpp"
#include "App/UI/Widgets/SettingRow.hpp"
#include "App/UI/Widgets/TickedKeys.hpp"
#include "App/UI/Widgets/UnframedSection.hpp"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QShowEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace quillmere {

namespace {

using Tab = FirstRunModel::Tab;

// The flow's width for its widest step; see fitWidth.
constexpr int preferredWidth = 640;

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // names and values come from the other Mac
    label->setWordWrap(true);
    return label;
}

// A list that scrolls up and down, never sideways: it is as wide as its
// widest row needs (see fitWidth), so no row is ever cut off at its side.
QScrollArea* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Holder and content are both made without a parent: the layout takes content into the holder,
    // and setWidget hands the holder to the scroll area, which then owns it.
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->addWidget(content);
    // Takes up the spare height, so a short list stays at the top instead of spreading its rows.
    column->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
}

// The width a list needs to show its rows whole with room for its scroll bar.
int neededWidth(const QScrollArea* scroll) {
    const int frame = 2 * scroll->frameWidth();
    // Counted even while no bar shows, since a bar that appears later would otherwise take its
    // width from rows that can't scroll sideways. Rows 610 wide with a frame of 1 and a bar of 14
    // need 610 + 2 + 14 = 626.
    const int bar = scroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, scroll);
    return scroll->widget()->minimumSizeHint().width() + frame + bar;
}

}  // namespace

std::string FirstRunDifferencesView::tabLabel(Tab tab, const SetupReport& report) {
    switch (tab) {
    case Tab::apps: return "Apps (" + std::to_string(report.missingApps.size()) + ")";
    case Tab::tools: return "Terminal Tools (" + std::to_string(report.missingTools.size()) + ")";
    case Tab::settings: {
        std::size_t changes = 0;
        for (const auto& area : report.settings) changes += area.changes.size();
        return "Settings (" + std::to_string(changes) + ")";
    }
    }
    return {};
}

FirstRunDifferencesView::FirstRunDifferencesView(AppModel& model, QWidget* parent)
    : QWidget(parent), model_(model) {
    // Only the starting limit: fitWidth raises it when a row needs more.
    setMaximumWidth(preferredWidth);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    faces_ = new QStackedWidget(this);
    outer->addWidget(faces_);

    // The differences.
    auto* differences = new QWidget(faces_);
    auto* column = new QVBoxLayout(differences);
    column->setSpacing(16);
    title_ = plainLabel(QString(), differences);
    title_->setAlignment(Qt::AlignHCenter);
    QFont titleFont = title_->font();
    titleFont.setPointSizeF(titleFont.pointSizeF() * 1.5);
    titleFont.setBold(true);
    title_->setFont(titleFont);
    column->addWidget(title_);

    auto* picker = new QWidget(differences);
    picker->setAccessibleName(QStringLiteral("Show"));
    auto* segments = new QHBoxLayout(picker);
    segments->setContentsMargins(0, 0, 0, 0);
    segments->setSpacing(0);
    auto* group = new QButtonGroup(picker);
    // One segment is checked at a time, so updateTab only has to check the new one.
    group->setExclusive(true);
    for (Tab tab : FirstRunModel::allTabs) {
        auto* segment = new QPushButton(picker);
        segment->setCheckable(true);
        // In a dialog, a focused auto-default button would take Return away from the default
        // button.
        segment->setAutoDefault(false);
        segment->setObjectName(fromStd("firstrun.tab." + std::string(FirstRunModel::rawValue(tab))));
        group->addButton(segment);
        // Only writes the field; updateTab does the switching when the field changes, so a tab
        // chosen elsewhere in the program takes the same path.
        connect(segment, &QPushButton::clicked, this, [this, tab] { model_.firstRun().tab = tab; });
        segments->addWidget(segment);
        tabs_[tab] = segment;
    }
    column->addWidget(picker, 0, Qt::AlignHCenter);

    // The lists must be added in the order of the Tab values: list and updateTab cast a tab to its
    // index here, and the loop below names each list after the entry of allTabs at the same index.
    lists_ = new QStackedWidget(differences);
    auto* appsBox = new QWidget;
    apps_ = std::make_unique<SelectableRows>(model_.selectedApps, appsBox);
    lists_->addWidget(scrolling(appsBox, lists_));
    auto* toolsBox = new QWidget;
    tools_ = std::make_unique<SelectableRows>(model_.selectedTools, toolsBox);
    lists_->addWidget(scrolling(toolsBox, lists_));
    auto* settingsBox = new QWidget;
    settings_ = std::make_unique<KeyedRows>(settingsBox);
    lists_->addWidget(scrolling(settingsBox, lists_));
    for (int i = 0; i < lists_->count(); ++i) {
        lists_->widget(i)->setObjectName(
            fromStd("firstrun.list." + std::string(FirstRunModel::rawValue(FirstRunModel::allTabs[static_cast<std::size_t>(i)]))));
    }
    column->addWidget(lists_, 1);

    bring_ = new BusyButton(differences);
    bring_->setObjectName(QStringLiteral("firstrun.bring"));
    bring_->setLabel(QStringLiteral("Bring It Over"));
    bring_->setDefault(true);
    bring_->setMinimumHeight(36);
    connect(bring_, &QPushButton::clicked, this, [this] {
        // Asks the model rather than rely on the button being disabled, which happens only once
        // updateBring has run.
        if (!model_.firstRun().isBringingItOver()) model_.bringItOver();
    });
    column->addWidget(bring_, 0, Qt::AlignHCenter);
    // Return presses it as the window's default action, wherever the focus is:
    // the step before this one may have left it outside the view (on "Skip
    // setup") or nowhere at all.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        // Qt tells the main Return key from the keypad's Enter, so each gets a shortcut of its
        // own.
        auto* shortcut = new QShortcut(key, differences);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            // Does nothing while the work runs or another face shows. click() goes through the
            // button's own handler, so the check there holds for the keys too.
            if (bring_->isEnabled() && faces_->currentIndex() == 0) bring_->click();
        });
    }
    // The order in which the three faces are added fixes the numbers 0, 1 and 2 that present and
    // face use, and makes this one the widget(0) whose margins layoutMargins reads.
    faces_->addWidget(differences);

    // The comparison failed.
    auto* failed = new QWidget(faces_);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setSpacing(12);
    failedColumn->addStretch(1);
    auto* warning = new QLabel(failed);
    Colours::paintIcon(warning, "exclamationmark.triangle.fill", Colours::Tint::orange, 36);
    warning->setAlignment(Qt::AlignHCenter);
    failedColumn->addWidget(warning);
    error_ = plainLabel(QString(), failed);
    error_->setObjectName(QStringLiteral("firstrun.compareError"));
    error_->setAlignment(Qt::AlignHCenter);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failedColumn->addWidget(error_);
    auto* again = new QPushButton(QStringLiteral("Compare again"), failed);
    again->setObjectName(QStringLiteral("firstrun.compareAgain"));
    // The face isn't changed here; it moves on when the model's report or error changes and
    // present runs.
    connect(again, &QPushButton::clicked, this, [this] { model_.refresh(); });
    failedColumn->addWidget(again, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    faces_->addWidget(failed);

    // Still comparing.
    auto* comparing = new QWidget(faces_);
    auto* comparingColumn = new QVBoxLayout(comparing);
    comparingColumn->addStretch(1);
    // Turns only while this face shows, as the indicator starts its timer when shown and stops it
    // when hidden.
    auto* spinner = new WaitingIndicator(22, comparing);
    comparingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* comparingText = plainLabel(QStringLiteral("Comparing\u2026"), comparing);
    comparingText->setAlignment(Qt::AlignHCenter);
    comparingColumn->addWidget(comparingText);
    comparingColumn->addStretch(1);
    faces_->addWidget(comparing);

    // Subscribed only now that the widgets exist, because the update methods use them without null
    // checks. The ticks are seeded before present, so that the rows it builds meet the selections
    // meant for this report.
    modelChanges_ += model_.report.observe([this] {
        if (const auto& report = model_.report()) model_.seedSelections(*report);
        present();
    });
    modelChanges_ += model_.lastError.observe([this] { present(); });
    // The error text names the selected peer, so a change of the selection or of the peer list can
    // change it.
    modelChanges_ += model_.selectedPeerID.observe([this] { present(); });
    modelChanges_ += model_.peers.observe([this] { present(); });
    modelChanges_ += model_.selectedApps.observe([this] { updateTicks(); });
    modelChanges_ += model_.selectedTools.observe([this] { updateTicks(); });
    modelChanges_ += model_.selectedSettings.observe([this] { updateTicks(); });
    firstRunChanges_ += model_.firstRun().tab.observe([this] { updateTab(); });
    firstRunChanges_ += model_.firstRun().isBringingItOver.observe([this] { updateBring(); });

    // The default ticks of the comparison already there, once.
    if (const auto& report = model_.report()) model_.seedSelections(*report);
    // Brings the view to what the model holds now, without waiting for a first change.
    present();
    updateTab();
    updateBring();
}

FirstRunDifferencesView::~FirstRunDifferencesView() {
    // The handlers hold this view's pointer, so they are cancelled before any member or child
    // widget goes.
    modelChanges_.cancel();
    firstRunChanges_.cancel();
}

// Takes the focus when the program shows the view, unless it is already on the view or inside it.
// A spontaneous event comes from the window system, such as a minimised window coming back, and
// leaves the focus where it was.
void FirstRunDifferencesView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The field the code was typed into went with the step before; the
    // keyboard comes here rather than staying on whatever Qt passed it to
    // ("Skip setup", where Space would end the setup).
    if (event->spontaneous()) return;
    const QWidget* focus = QApplication::focusWidget();
    if (focus == nullptr || (focus != this && !isAncestorOf(focus))) setFocus(Qt::OtherFocusReason);
}

int FirstRunDifferencesView::face() const {
    return faces_->currentIndex();
}

// A report wins over an error, so a later comparison that fails leaves the differences on screen.
// With neither, the comparison counts as still going on.
void FirstRunDifferencesView::present() {
    const auto& report = model_.report();
    if (report) {
        faces_->setCurrentIndex(0);
        title_->setText(fromStd("Here's what's different from " + report->remoteMachine));
        for (const auto& [tab, button] : tabs_) button->setText(fromStd(tabLabel(tab, *report)));
        updateLists();
        return;
    }
    if (const auto& error = model_.lastError()) {
        faces_->setCurrentIndex(1);
        const auto peer = model_.selectedPeer();
        // The selected peer may be gone by now; the message then falls back to a general name.
        const std::string name = peer ? peer->name : "the other Mac";
        error_->setText(fromStd("Paired, but couldn't read " + name + "'s setup yet: " + *error));
        return;
    }
    faces_->setCurrentIndex(2);
}

// Needs a report, which it reads unchecked; present calls it only when there is one. The functions
// given to sync capture the report by reference, so they are good only for the length of the call.
void FirstRunDifferencesView::updateLists() {
    const SetupReport& report = *model_.report();

    std::vector<std::string> appKeys;
    for (const auto& missing : report.missingApps) appKeys.push_back(missing.id());
    apps_->sync(
        appKeys, [&](std::size_t i) -> QWidget* { return new MissingAppRow(model_, report.missingApps[i]); },
        [&](QWidget* row, std::size_t i) { static_cast<MissingAppRow*>(row)->setMissing(report.missingApps[i]); });

    std::vector<std::string> toolKeys;
    for (const auto& tool : report.missingTools) toolKeys.push_back(tool.id());
    tools_->sync(
        toolKeys,
        [&](std::size_t i) -> QWidget* {
            auto* toggle = new QCheckBox;
            const std::string id = report.missingTools[i].id();
            toggle->setObjectName(fromStd("tool:" + id));
            toggle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);  // clicks beside it aren't its
            // The tick is tied to the tool's id and not to its index, which the next report may
            // give to another tool.
            TickedKeys::bind(toggle, model_.selectedTools, id);
            return toggle;
        },
        [&](QWidget* row, std::size_t i) {
            // The cast is unchecked and holds because the function above makes nothing but check
            // boxes for this list.
            auto* toggle = static_cast<QCheckBox*>(row);
            // A check box reads an ampersand in its text as the mark of a shortcut letter, so the
            // name isn't set as it came.
            toggle->setText(literalMnemonicText(report.missingTools[i].name));
        });

    std::vector<std::string> areaKeys;
    for (const auto& area : report.settings) areaKeys.push_back(area.id());
    // Each area's changes under its name, in the settings page's rows.
    settings_->sync(
        areaKeys, [&](std::size_t) -> QWidget* { return new UnframedSection(model_.selectedSettings); },
        [&](QWidget* row, std::size_t i) {
            auto* section = static_cast<UnframedSection*>(row);
            section->setHeading(fromStd(report.settings[i].displayName));
            SettingRow::showChanges(section->rows(), model_, report.settings[i], report.remoteMachine);
        });
    // A new report can bring new rows without any selection changing, so the ticks can't be left
    // to the selection observers.
    updateTicks();
    fitWidth();
    // The rows' sizes settle once their layouts have run: fit again then.
    QTimer::singleShot(0, this, [this] { fitWidth(); });
}

QScrollArea* FirstRunDifferencesView::list(FirstRunModel::Tab tab) const {
    // The cast holds because the constructor fills lists_ only with what scrolling returns.
    return static_cast<QScrollArea*>(lists_->widget(static_cast<int>(tab)));
}

void FirstRunDifferencesView::fitWidth() {
    // Up to the preferred width the view takes what the flow gives it; a row
    // wider than that (a setting's two value columns beside its name) widens
    // the view rather than being cut off or pushed out of sight sideways.
    int needed = 0;
    for (Tab tab : FirstRunModel::allTabs) {
        QScrollArea* scroll = list(tab);
        // Fonts and style settle when a widget is polished; a list not shown yet might otherwise
        // be measured without them.
        scroll->widget()->ensurePolished();
        // The widest list decides for all tabs, so the view keeps its width when the tab changes.
        needed = std::max(needed, neededWidth(scroll));
    }
    for (Tab tab : FirstRunModel::allTabs) list(tab)->setMinimumWidth(needed);
    // With margins of 11 on each side, lists that need 500 leave the limit at 640, as 522 is less,
    // while lists that need 700 raise it to 722.
    setMaximumWidth(std::max(preferredWidth, needed + layoutMargins()));
    // sizeHint answers with the maximum width, so the parent's layout has to ask for it again.
    updateGeometry();
}

int FirstRunDifferencesView::layoutMargins() const {
    // Only this face's own margins lie between the view's edge and the lists, as the outer
    // layout's are set to zero.
    const QMargins outer = faces_->widget(0)->layout()->contentsMargins();
    return outer.left() + outer.right();
}

QSize FirstRunDifferencesView::sizeHint() const {
    // As wide as it may be: the flow centres it and gives it that much where
    // the window has room.
    return {maximumWidth(), QWidget::sizeHint().height()};
}

// Selections can change before there is a report, and then there are no rows to tick. showTicks is
// told how to find the check box in a row: a tool's row is the box itself, a setting's row holds
// one.
void FirstRunDifferencesView::updateTicks() {
    const auto& report = model_.report();
    if (!report) return;
    tools_->showTicks([](QWidget* row) { return static_cast<QCheckBox*>(row); });
    for (const auto& area : report->settings) {
        // An area may have no row yet: the report's observer seeds the selections before present
        // syncs the lists, so this can run while the rows are still those of the report before.
        if (auto* section = static_cast<UnframedSection*>(settings_->row(area.id()))) {
            section->rows().showTicks([](QWidget* row) { return static_cast<SettingRow*>(row)->tickBox(); });
        }
    }
}

void FirstRunDifferencesView::updateTab() {
    const Tab tab = model_.firstRun().tab();
    // setChecked doesn't emit clicked, so this never writes the tab back to the model.
    tabs_.at(tab)->setChecked(true);
    lists_->setCurrentIndex(static_cast<int>(tab));
}

void FirstRunDifferencesView::updateBring() {
    const bool busy = model_.firstRun().isBringingItOver();
    // The button only swaps its label for the indicator; disabling it is left to this view, and
    // the Return shortcuts look at that state too.
    bring_->setBusy(busy);
    bring_->setEnabled(!busy);
}

}  // namespace quillmere

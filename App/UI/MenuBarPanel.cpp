/*
 * Lays out the menu-bar panel as one fixed-width column and keeps it in step with the app model.
 * The constructor creates the widgets, subscribes to fields of the model, its jobs and its
 * auto-sync controller, and then runs the four update methods once so the panel starts filled in.
 * After that a change notice leads to an update method that reads the current values afresh
 * instead of receiving them. Clicks go the other way: rows set the model's section and call the
 * open-window callback, and the compare button asks the model to refresh.
 */
#include "App/UI/MenuBarPanel.hpp"

#include "App/UI/Widgets/PlainText.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Services/AppUpdaterController.hpp"
#include "App/Core/AutoSync/AutoSyncController.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/TextStyles.hpp"
#include "App/UI/ProgressPage.hpp"

#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QShortcut>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

using Colours::Tint;

// A borderless button whose whole rectangle is clickable: its label is a
// layout of child widgets that let every click through to the button.
QPushButton* rowButton(QWidget* parent, QLayout* content) {
    auto* button = new QPushButton(parent);
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // The button takes over the layout here. Both callers fill it afterwards, with labels created
    // as children of the button.
    button->setLayout(content);
    return button;
}

// The search goes through all levels but finds only widgets that exist at the time of the call, so
// this has to run once a row's label is complete. A child added later would not get the attribute.
void letClicksThrough(QWidget* button) {
    for (QWidget* child : button->findChildren<QWidget*>()) child->setAttribute(Qt::WA_TransparentForMouseEvents);
}

// What a layout knows of its items' heights for a width, forgotten in the
// rows inside it too: they keep it until the window lays itself out again.
void forgetSizes(QLayout* layout) {
    // invalidate() drops the sizes cached by this layout alone, hence the walk into the nested
    // ones. For the batch row that means the column first, then the line holding heading and
    // summary. Items that hold a widget give null from layout() and are passed over.
    layout->invalidate();
    for (int i = 0; i < layout->count(); ++i) {
        if (QLayout* inner = layout->itemAt(i)->layout()) forgetSizes(inner);
    }
}

// A button's label is laid out by its own layout, not by the button: the
// button stays as tall as its label takes at the row's width, now.
void fitHeight(QPushButton* button, int width) {
    QLayout* label = button->layout();
    forgetSizes(label);
    // When a label inside wraps, as the batch summary does, the height depends on the width, so it
    // is asked for at the width given. Otherwise the size hint's height will do.
    button->setMinimumHeight(label->hasHeightForWidth() ? label->totalHeightForWidth(width) : label->sizeHint().height());
}

}  // namespace

MenuBarContent::Counts MenuBarContent::counts(const SetupReport& report) {
    Counts counts;
    counts.missingApps = static_cast<int>(report.missingApps.size());
    // Missing Homebrew counts as one more tool: three missing tools without Homebrew give 4.
    counts.missingTools = static_cast<int>(report.missingTools.size()) + (report.homebrewMissing ? 1 : 0);
    std::size_t changes = 0;
    // Counts single changes, not settings items: two items with 2 and 3 changes give 5, and an
    // item without changes adds nothing.
    for (const auto& item : report.settings) changes += item.changes.size();
    counts.differentSettings = static_cast<int>(changes);
    return counts;
}

// The first condition that holds decides the text, so the order matters: a controller that is
// paused and also not running reads "paused", not "idle". While it runs, only enabled rows are
// counted, so two enabled rows out of three give "Auto-syncing 2 item(s) via iCloud".
std::string MenuBarContent::autoSyncText(const AutoSyncController& controller) {
    if (!controller.iCloudAvailable()) return "Auto-sync off: iCloud Drive not available";
    if (controller.isPaused()) return "Auto-sync paused";
    if (!controller.isRunning()) return "Auto-sync idle";
    const auto& rows = controller.rows();
    const auto enabled = std::count_if(rows.begin(), rows.end(), [](const auto& row) { return row.enabled; });
    return "Auto-syncing " + std::to_string(enabled) + " item(s) via iCloud";
}

// The model is held by reference and read again on each update and click, so it has to outlive the
// panel.
MenuBarContent::MenuBarContent(AppModel& model, std::function<void()> openMainWindow, QWidget* parent)
    : QWidget(parent), model_(model), openMainWindow_(std::move(openMainWindow)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(14, 14, 14, 14);
    column->setSpacing(12);
    // The margins and this width must be set before any row is made: makeCountRow already measures
    // its button through rowWidth(), which is derived from both.
    setFixedWidth(panelWidth);

    // 1. Header.
    auto* header = new QHBoxLayout;
    auto* name = plainLabel(this, QStringLiteral("Quillmere"));
    QFont headline = name->font();
    headline.setBold(true);
    name->setFont(headline);
    header->addWidget(name);
    header->addStretch(1);
    auto* spinner = new QProgressBar(this);
    // A range from 0 to 0 turns the bar into a busy indicator, which moves without showing an
    // amount.
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedSize(40, 8);
    spinner->setAccessibleName(QStringLiteral("Comparing"));
    spinner_ = spinner;
    header->addWidget(spinner_);
    column->addLayout(header);

    // 2. Summary.
    summary_ = plainLabel(this);
    summary_->setWordWrap(true);
    Colours::paintText(summary_, Tint::secondary);
    column->addWidget(summary_);

    // 3. Batch row.
    auto* batchColumn = new QVBoxLayout;
    batchColumn->setContentsMargins(0, 0, 0, 0);
    batchColumn->setSpacing(4);
    auto* batchLine = new QHBoxLayout;
    batch_ = rowButton(this, batchColumn);
    batchHeading_ = plainLabel(batch_);
    batchHeading_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    batchLine->addWidget(batchHeading_);
    // Flush right in all the room beside the heading: a summary too long for
    // it ("1 done, 1 waiting for you, 1 need attention") takes a second line
    // rather than running past the panel's edge.
    batchSummary_ = plainLabel(batch_);
    batchSummary_->setWordWrap(true);
    batchSummary_->setAlignment(Qt::AlignRight | Qt::AlignTop);
    useMonospacedDigits(batchSummary_);
    Colours::paintText(batchSummary_, Tint::secondary);
    batchLine->addWidget(batchSummary_, 1);
    batchColumn->addLayout(batchLine);
    batchBar_ = new QProgressBar(batch_);
    batchBar_->setRange(0, 1000);
    batchBar_->setTextVisible(false);
    batchBar_->setMaximumHeight(8);
    batchColumn->addWidget(batchBar_);
    letClicksThrough(batch_);
    // The button has no text of its own, as its words sit in child labels, so the accessible name
    // is given here.
    batch_->setAccessibleName(QStringLiteral("Show progress"));
    connect(batch_, &QPushButton::clicked, this, [this] { goTo(SidebarSection::progress); });
    column->addWidget(batch_);

    // 4. Count rows.
    countRows_ = new QWidget(this);
    auto* countColumn = new QVBoxLayout(countRows_);
    countColumn->setContentsMargins(0, 0, 0, 0);
    countColumn->setSpacing(6);
    // Returns the row's button and hands its count label back through `count`, which refers to a
    // member. That label stays empty until updateCounts() fills it. The section is captured by
    // value in the click handler because the click comes long after this call has ended.
    const auto makeCountRow = [this, countColumn](const QString& title, const char* symbol, SidebarSection section,
                                                  QLabel*& count) {
        auto* line = new QHBoxLayout;
        line->setContentsMargins(0, 0, 0, 0);
        auto* button = rowButton(countRows_, line);
        auto* icon = new QLabel(button);
        icon->setFixedWidth(18);
        Colours::paintIcon(icon, symbol, Tint::primary, 16);
        line->addWidget(icon);
        line->addWidget(plainLabel(button, title));
        line->addStretch(1);
        count = plainLabel(button);
        useMonospacedDigits(count);
        line->addWidget(count);
        letClicksThrough(button);
        fitHeight(button, rowWidth());
        button->setAccessibleName(title);
        connect(button, &QPushButton::clicked, this, [this, section] { goTo(section); });
        countColumn->addWidget(button);
        return button;
    };
    apps_ = makeCountRow(QStringLiteral("Missing apps"), "square.grid.2x2", SidebarSection::apps, appsCount_);
    tools_ = makeCountRow(QStringLiteral("Missing terminal tools"), "terminal", SidebarSection::tools, toolsCount_);
    settings_ = makeCountRow(QStringLiteral("Different settings"), "slider.horizontal.3", SidebarSection::settings,
                             settingsCount_);
    column->addWidget(countRows_);

    // 5.–7. Automatic sync between dividers.
    column->addWidget(divider(this));
    auto* syncLine = new QHBoxLayout;
    syncLine->setSpacing(6);
    autoSyncIcon_ = new QLabel(this);
    syncLine->addWidget(autoSyncIcon_);
    autoSyncText_ = plainLabel(this);
    autoSyncText_->setWordWrap(true);
    Colours::paintText(autoSyncText_, Tint::secondary);
    syncLine->addWidget(autoSyncText_, 1);
    column->addLayout(syncLine);
    column->addWidget(divider(this));

    // 8. Buttons.
    auto* buttons = new QHBoxLayout;
    open_ = new QPushButton(QStringLiteral("Open Quillmere\u2026"), this);
    // Qt maps Qt::CTRL to the Command key on macOS.
    open_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    // Without a section the window opens on the one the model already has.
    connect(open_, &QPushButton::clicked, this, [this] { goTo(std::nullopt); });
    buttons->addWidget(open_);
    buttons->addStretch(1);
    compare_ = new QPushButton(this);
    Colours::paintIcon(compare_, "arrow.clockwise", Tint::primary);
    compare_->setToolTip(QStringLiteral("Compare again"));
    compare_->setAccessibleName(QStringLiteral("Compare again"));
    connect(compare_, &QPushButton::clicked, this, [this] { model_.refresh(); });
    buttons->addWidget(compare_);
    quit_ = new QPushButton(QStringLiteral("Quit"), this);
    connect(quit_, &QPushButton::clicked, this, [] { QCoreApplication::quit(); });
    buttons->addWidget(quit_);
    column->addLayout(buttons);

    // 9. Updates.
    updates_ = new QPushButton(QStringLiteral("Check for Updates\u2026"), this);
    updates_->setObjectName(QStringLiteral("menu.checkForUpdates"));
    updates_->setFlat(true);
    Colours::paintText(updates_, Tint::secondary);
    connect(updates_, &QPushButton::clicked, this, [this] {
        // The update check runs first, and the text it returns becomes the message. The box lives
        // on the heap and deletes itself on closing because open() returns at once, before the
        // user has answered.
        auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("Quillmere"),
                                    fromStd(AppUpdaterController::shared().controller().checkForUpdates()),
                                    QMessageBox::Ok, window());
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
    });
    column->addWidget(updates_, 0, Qt::AlignLeft);

    // One handler serves six fields. It takes nothing from the notice and reads the model again,
    // so it does not matter which field changed. The subscriptions are gathered in members and so
    // last as long as the panel.
    const auto headerAndCounts = [this] {
        updateHeader();
        updateCounts();
    };
    modelChanges_ += model_.report.observe(headerAndCounts);
    modelChanges_ += model_.peers.observe(headerAndCounts);
    modelChanges_ += model_.selectedPeerID.observe(headerAndCounts);
    modelChanges_ += model_.isRefreshing.observe(headerAndCounts);
    modelChanges_ += model_.local.observe(headerAndCounts);
    modelChanges_ += model_.remote.observe(headerAndCounts);
    jobChanges_ += model_.jobs().jobs.observe([this] { updateBatch(); });
    jobChanges_ += model_.jobs().currentBatch.observe([this] { updateBatch(); });
    // What the auto-sync line says depends on these alone.
    AutoSyncController& autoSync = model_.autoSync();
    autoSyncChanges_ += autoSync.iCloudAvailable.observe([this] { updateAutoSync(); });
    autoSyncChanges_ += autoSync.isPaused.observe([this] { updateAutoSync(); });
    autoSyncChanges_ += autoSync.isRunning.observe([this] { updateAutoSync(); });
    autoSyncChanges_ += autoSync.rows.observe([this] { updateAutoSync(); });
    updateHeader();
    updateBatch();
    updateCounts();
    updateAutoSync();
}

MenuBarContent::~MenuBarContent() = default;

// Gives null for a section without a count row, so callers must check. A new count row needs a
// case both here and in countLabel().
QPushButton* MenuBarContent::countRow(SidebarSection section) const {
    switch (section) {
        case SidebarSection::apps: return apps_;
        case SidebarSection::tools: return tools_;
        case SidebarSection::settings: return settings_;
        default: return nullptr;
    }
}

QLabel* MenuBarContent::countLabel(SidebarSection section) const {
    switch (section) {
        case SidebarSection::apps: return appsCount_;
        case SidebarSection::tools: return toolsCount_;
        case SidebarSection::settings: return settingsCount_;
        default: return nullptr;
    }
}

int MenuBarContent::rowWidth() const {
    // With the panel's 300 and margins of 14 on each side this gives 272.
    const QMargins margins = layout()->contentsMargins();
    return width() - margins.left() - margins.right();
}

void MenuBarContent::goTo(std::optional<SidebarSection> section) {
    // The section is set before the window is opened, so the window comes up on the right page.
    // With an empty callback the section still changes.
    if (section) model_.section.set(*section);  // no change, no notice
    if (openMainWindow_) openMainWindow_();
}

void MenuBarContent::updateHeader() {
    spinner_->setVisible(model_.isRefreshing());
    summary_->setText(fromStd(model_.summary()));
}

// A batch shown through a direct call to showBatch() with another center stays until the next job
// notice, which brings back the model's own.
void MenuBarContent::updateBatch() { showBatch(model_.jobs()); }

void MenuBarContent::showBatch(const JobCenter& center) {
    const bool hasBatch = !center.batchJobs().empty();
    batch_->setVisible(hasBatch);
    // The hidden row keeps its old texts; they are overwritten before the next batch is seen.
    if (!hasBatch) return;
    batchHeading_->setText(center.isRunning() ? QStringLiteral("Syncing\u2026") : QStringLiteral("Last sync"));
    batchSummary_->setText(fromStd(center.batchSummary()));
    const double fraction = center.batchFraction();
    // The bar counts in thousandths: 0.4567 becomes 457, and 1.2 is clamped to 1000. The finite
    // check comes first because clamping does not remove a NaN, which cannot be rounded to a
    // usable integer; NaN and infinity give 0.
    batchBar_->setValue(std::isfinite(fraction) ? static_cast<int>(std::lround(std::clamp(fraction, 0.0, 1.0) * 1000))
                                                : 0);
    // Has to follow the new texts, since a summary that grows from one line to two needs a taller
    // button.
    fitHeight(batch_, rowWidth());
}

void MenuBarContent::updateCounts() {
    const auto& report = model_.report();
    // Without a report the rows are hidden altogether, so missing data does not look like a row of
    // check marks.
    countRows_->setVisible(report.has_value());
    if (!report) return;
    const Counts c = counts(*report);
    // Two missing apps show an orange "2"; a count of 0 shows a green check mark. Colour and text
    // are set together in both branches because a label can go either way between reports.
    for (auto [label, count] : {std::pair{appsCount_, c.missingApps}, std::pair{toolsCount_, c.missingTools},
                                std::pair{settingsCount_, c.differentSettings}}) {
        if (count > 0) {
            label->setText(QString::number(count));
            Colours::paintText(label, Tint::orange);
        } else {
            label->setText(QStringLiteral("\u2713"));
            Colours::paintText(label, Tint::green);
        }
    }
}

void MenuBarContent::updateAutoSync() {
    const AutoSyncController& controller = model_.autoSync();
    // The icon follows isRunning alone, while the text also weighs iCloud and pausing. The pointer
    // refers to a string literal, so it stays valid for whoever asks autoSyncSymbol() later.
    autoSyncSymbol_ = controller.isRunning() ? "icloud" : "icloud.slash";
    Colours::paintIcon(autoSyncIcon_, autoSyncSymbol_, Tint::secondary, 16);
    autoSyncIcon_->setAccessibleName(QString::fromLatin1(autoSyncSymbol_));
    autoSyncText_->setText(fromStd(autoSyncText(controller)));
}

}  // namespace quillmere

/*
 * Builds the main window, with a toolbar to choose the other Mac, a sidebar of counted sections
 * and a detail pane with two banners above the current page. Control runs in a loop through the
 * model: a click or a choice writes to the model or asks it to compare, and the model's observers
 * then call the update methods, which read its state afresh and set the widgets. A section set by
 * other code therefore takes the same path as a click on a row. The constructor makes the widgets
 * first, then subscribes, then runs the updates once.
 */
#include "App/UI/MainWindow.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/Core/Jobs/JobCenter.hpp"
#include "App/UI/ErrorBanner.hpp"
#include "App/UI/Pages.hpp"
#include "App/UI/Widgets/PlainText.hpp"

#include <QButtonGroup>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QSplitter>
#include <QToolBar>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// A count on a capsule: the capsule in the quiet text colour, the digits in
// the background's, both read from the palette when drawn.
class CountBadge final : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Takes the place of QLabel's own drawing, so the digits have to be drawn here too. The
    // colours come from the parent's palette, since the badge sits on the parent's background; its
    // own palette serves only when it has no parent.
    void paintEvent(QPaintEvent*) override {
        const auto look = SidebarRow::badgeLook(parentWidget() ? parentWidget()->palette() : palette());
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(look.fill);
        // Half the height makes both ends full half circles: a badge 18 high gets a radius of 9.
        const qreal radius = height() / 2.0;
        painter.drawRoundedRect(QRectF(rect()), radius, radius);
        painter.setPen(look.text);
        painter.setFont(font());
        painter.drawText(rect(), Qt::AlignCenter, text());
    }
};

}  // namespace

// ---- sidebar row ----

QString SidebarRow::title(SidebarSection section) {
    switch (section) {
        case SidebarSection::overview: return QStringLiteral("Overview");
        case SidebarSection::progress: return QStringLiteral("Progress");
        case SidebarSection::apps: return QStringLiteral("Apps");
        case SidebarSection::tools: return QStringLiteral("Terminal Tools");
        case SidebarSection::settings: return QStringLiteral("Settings");
        case SidebarSection::activity: return QStringLiteral("Activity");
    }
    // Reached only by a value outside the enumerators. The switch has no default, so a compiler
    // can warn when a new section lacks its title.
    return {};
}

const char* SidebarRow::symbol(SidebarSection section) {
    switch (section) {
        case SidebarSection::overview: return "macbook.and.iphone";
        case SidebarSection::progress: return "arrow.down.circle";
        case SidebarSection::apps: return "square.grid.2x2";
        case SidebarSection::tools: return "terminal";
        case SidebarSection::settings: return "slider.horizontal.3";
        case SidebarSection::activity: return "list.bullet.rectangle";
    }
    return "";
}

SidebarRow::SidebarRow(SidebarSection section, QWidget* parent) : QPushButton(parent), section_(section) {
    // The length is passed along with the data, so the raw value need not end in a null character.
    setObjectName(QStringLiteral("sidebar:") + QString::fromLatin1(rawValue(section).data(),
                                                                    static_cast<qsizetype>(rawValue(section).size())));
    // The button has no text of its own, as the title is drawn by a child label; without this name
    // a screen reader would have nothing to read from the button.
    setAccessibleName(title(section));
    setCheckable(true);
    setFlat(true);
    setFocusPolicy(Qt::StrongFocus);
    setMinimumHeight(30);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 4, 8, 4);
    auto* icon = new QLabel(this);
    icon->setObjectName(objectName() + QStringLiteral(":icon"));
    Colours::paintIcon(icon, symbol(section), Colours::Tint::primary, 16);
    row->addWidget(icon);
    auto* text = new QLabel(title(section), this);
    text->setTextFormat(Qt::PlainText);
    row->addWidget(text, 1);
    badgeLabel_ = new CountBadge(this);
    badgeLabel_->setObjectName(objectName() + QStringLiteral(":badge"));
    badgeLabel_->setTextFormat(Qt::PlainText);
    badgeLabel_->setAlignment(Qt::AlignCenter);
    badgeLabel_->setMinimumWidth(22);
    // The margins count in the label's size hint, which leaves room at both sides of the digits,
    // while the capsule is painted over the whole rectangle, margins included.
    badgeLabel_->setContentsMargins(6, 1, 6, 1);
    badgeLabel_->hide();
    row->addWidget(badgeLabel_);
    // The labels cover much of the button. Letting the mouse through means that a press on the
    // icon, the title or the badge lands on the row itself.
    for (QLabel* label : {icon, text, badgeLabel_}) label->setAttribute(Qt::WA_TransparentForMouseEvents);
}

void SidebarRow::setBadge(int count) {
    // A change in the report or the jobs sets the badge of every row again, so rows whose count
    // stayed the same stop here and are not touched.
    if (count == badge_) return;
    badge_ = count;
    badgeLabel_->setText(badgeText());
    badgeLabel_->setVisible(count != 0);
    setAccessibleDescription(badgeText());
}

SidebarRow::BadgeLook SidebarRow::badgeLook(const QPalette& around) {
    // The quiet text colour reads on every background of the palette, so the
    // background's own colour reads on it in turn.
    return {Colours::text(Colours::Tint::secondary, around), around.color(QPalette::Base)};
}

QString SidebarRow::badgeText() const { return badge_ == 0 ? QString() : QString::number(badge_); }

// ---- main window ----

int MainWindow::badge(const AppModel& model, SidebarSection section) {
    // Until there is a report every badge is 0, the one of Progress too, although its number comes
    // from the jobs.
    const auto& report = model.report();
    if (!report) return 0;
    switch (section) {
        case SidebarSection::progress: {
            int active = 0;
            for (const SyncJob& job : model.jobs().jobs()) active += job.isActive() ? 1 : 0;
            return active;
        }
        case SidebarSection::apps: return static_cast<int>(report->missingApps.size());
        case SidebarSection::tools:
            // A missing Homebrew counts as one more tool: three missing tools without Homebrew
            // give 4.
            return static_cast<int>(report->missingTools.size()) + (report->homebrewMissing ? 1 : 0);
        case SidebarSection::settings: {
            std::size_t changes = 0;
            // Counts the single changes and not the items that hold them: two items with 3 and 1
            // changes give 4.
            for (const auto& item : report->settings) changes += item.changes.size();
            return static_cast<int>(changes);
        }
        case SidebarSection::overview:
        case SidebarSection::activity: return 0;
    }
    return 0;
}

std::optional<std::string> MainWindow::formatNotice(const std::optional<MachineInventory>& local,
                                                    const std::optional<MachineInventory>& remote) {
    if (!local || !remote) return std::nullopt;
    // An inventory that states no format version counts as version 1. With 2 here and none there,
    // 2 is compared with 1 and the notice names the other Mac as the older one; with none on both
    // sides they are equal and there is no notice.
    const std::int64_t localVersion = local->formatVersion.value_or(1);
    const std::int64_t remoteVersion = remote->formatVersion.value_or(1);
    const std::string& name = remote->machineName;
    if (remoteVersion < localVersion) {
        return name + " is running an older version of Quillmere, so some settings can't be compared yet. "
                      "Update Quillmere on " + name + ".";
    }
    if (localVersion < remoteVersion) {
        return "This Mac's Quillmere is older than " + name + "'s. Update it here to compare everything.";
    }
    return std::nullopt;
}

MainWindow::MainWindow(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // Toolbar: the Mac to compare with, and the compare button.
    auto* toolbar = new QToolBar(this);
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    // An empty widget that takes the spare width and so pushes the picker and the button to the
    // far end of the toolbar.
    auto* spacer = new QWidget(toolbar);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    toolbar->addWidget(spacer);
    pickerLabel_ = new QLabel(QStringLiteral("Compare with"), toolbar);
    pickerLabelAction_ = toolbar->addWidget(pickerLabel_);
    picker_ = new QComboBox(toolbar);
    picker_->setAccessibleName(QStringLiteral("Compare with"));
    picker_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    pickerLabel_->setBuddy(picker_);
    pickerAction_ = toolbar->addWidget(picker_);
    refreshButton_ = new QPushButton(toolbar);
    refreshButton_->setObjectName(QStringLiteral("toolbar.refresh"));
    refreshButton_->setToolTip(QStringLiteral("Re-read both Macs and compare again"));
    // The text is emptied while a comparison runs; the least width keeps the button from shrinking
    // around the bar.
    refreshButton_->setMinimumWidth(130);
    auto* spinnerRow = new QHBoxLayout(refreshButton_);
    spinnerRow->setContentsMargins(8, 2, 8, 2);
    refreshSpinner_ = new QProgressBar(refreshButton_);
    refreshSpinner_->setRange(0, 0);  // indeterminate
    refreshSpinner_->setTextVisible(false);
    refreshSpinner_->setMaximumHeight(8);
    refreshSpinner_->setAttribute(Qt::WA_TransparentForMouseEvents);
    spinnerRow->addWidget(refreshSpinner_);
    toolbar->addWidget(refreshButton_);
    outer->addWidget(toolbar);

    // Two columns: the sidebar and the detail pane.
    auto* split = new QSplitter(Qt::Horizontal, this);
    split->setChildrenCollapsible(false);
    auto* sidebar = new QWidget(split);
    sidebar->setMinimumWidth(180);
    sidebar->setBackgroundRole(QPalette::AlternateBase);
    // A child widget doesn't fill its background by default, so the role set above would not show
    // without this.
    sidebar->setAutoFillBackground(true);
    auto* sidebarColumn = new QVBoxLayout(sidebar);
    sidebarColumn->setContentsMargins(6, 8, 6, 8);
    sidebarColumn->setSpacing(2);
    sidebarGroup_ = new QButtonGroup(this);
    // Checking one row unchecks the others, and a click on the checked row can't uncheck it. That
    // is why showSection only has to check the new row.
    sidebarGroup_->setExclusive(true);
    for (SidebarSection section : allSidebarSections) {
        auto* row = new SidebarRow(section, sidebar);
        rows_[section] = row;
        sidebarGroup_->addButton(row);
        sidebarColumn->addWidget(row);
        // Only the model is set here; the page changes when the observer of the section runs. The
        // section is captured by value because the loop variable is gone by the time of a click.
        QObject::connect(row, &QPushButton::clicked, this, [this, section] { model_.section = section; });
    }
    sidebarColumn->addStretch(1);

    auto* detail = new QWidget(split);
    detail_ = new QVBoxLayout(detail);
    detail_->setContentsMargins(0, 0, 0, 0);
    detail_->setSpacing(0);
    // Dismiss clears the error in the model, and the observer of lastError then hides the banner.
    errorBanner_ = new ErrorBanner("", [this] { model_.lastError = std::nullopt; }, detail);
    errorBanner_->hide();
    detail_->addWidget(errorBanner_);
    // The notice stays while the versions differ; its Dismiss changes nothing,
    // so it offers none.
    formatBanner_ = new ErrorBanner("", {}, detail);
    formatBanner_->dismissButton()->hide();
    formatBanner_->hide();
    detail_->addWidget(formatBanner_);

    split->addWidget(sidebar);
    split->addWidget(detail);
    // When the window is resized, the detail pane takes the change in width and the sidebar keeps
    // its own.
    split->setStretchFactor(0, 0);
    split->setStretchFactor(1, 1);
    split->setSizes({200, 780});
    outer->addWidget(split, 1);

    // This signal is sent for a choice made by the user, not for setCurrentIndex, so updatePicker
    // can move the selection without writing it back to the model.
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (fillingPicker_ || index < 0) return;
        model_.selectedPeerID = MachineID(picker_->itemData(index).toString().toStdString());
    });
    QObject::connect(refreshButton_, &QPushButton::clicked, this, [this] { model_.refresh(); });

    modelChanges_ += model_.section.observe([this] { showSection(model_.section()); });
    modelChanges_ += model_.report.observe([this] { updateBadges(); });
    modelChanges_ += model_.lastError.observe([this] { updateErrorBanner(); });
    modelChanges_ += model_.local.observe([this] { updateFormatBanner(); });
    modelChanges_ += model_.remote.observe([this] { updateFormatBanner(); });
    modelChanges_ += model_.peers.observe([this] { updatePicker(); });
    modelChanges_ += model_.selectedPeerID.observe([this] {
        // Has to come before the test of pickerLive_: with no Macs left it clears the flag, and
        // for a picker that has just appeared it only queues the setting of it, so that first
        // selection starts no comparison from here.
        updatePicker();
        // Another Mac chosen (here or by other code) while the choice is
        // shown: compare with it.
        if (pickerLive_ && !model_.peers().empty()) model_.refresh();
    });
    modelChanges_ += model_.isRefreshing.observe([this] { updateRefreshButton(); });
    // The count of Progress is taken from the job list, which can change while the report stays
    // the same.
    jobChanges_ += model_.jobs().jobs.observe([this] { updateBadges(); });
    jobChanges_ += model_.jobs().currentBatch.observe([this] { updateBadges(); });

    updatePicker();
    updateRefreshButton();
    updateErrorBanner();
    updateFormatBanner();
    updateBadges();
    showSection(model_.section());
}

MainWindow::~MainWindow() {
    // The page may hold subscriptions of its own; it goes before the model's.
    modelChanges_.cancel();
    // The callbacks capture this window, so both sets are cancelled before its members and child
    // widgets are destroyed.
    jobChanges_.cancel();
}

SidebarRow* MainWindow::row(SidebarSection section) const {
    // Looked up with find, since operator[] would add a null row for a section that has none, and
    // updateBadges would then call through it.
    auto found = rows_.find(section);
    return found == rows_.end() ? nullptr : found->second;
}

void MainWindow::updateBadges() {
    for (auto& [section, row] : rows_) row->setBadge(badge(model_, section));
}

void MainWindow::updateErrorBanner() {
    const auto& error = model_.lastError();
    // The text is set before the banner is shown, so an earlier error never appears for a moment.
    // When the error is cleared the old text stays in the hidden banner.
    if (error) errorBanner_->setText(*error);
    errorBanner_->setVisible(error.has_value());
}

void MainWindow::updateFormatBanner() {
    auto notice = formatNotice(model_.local(), model_.remote());
    if (notice) formatBanner_->setText(*notice);
    formatBanner_->setVisible(notice.has_value());
}

void MainWindow::updatePicker() {
    const auto& peers = model_.peers();
    const bool present = !peers.empty();
    // Widgets in a toolbar show and hide through their actions.
    pickerLabelAction_->setVisible(present);
    pickerAction_->setVisible(present);
    if (!present) {
        pickerLive_ = false;
    } else if (!pickerLive_ && !pickerArming_) {
        // A picker that has just appeared reacts from the next turn of the
        // event loop on: the selection made together with the Macs that
        // brought it is its first value, not a change.
        pickerArming_ = true;
        // Queued on this window, so the call is dropped if the window is destroyed first.
        // pickerArming_ keeps further updates from queueing a second one, and the Macs are looked
        // at again because they may have gone by the time it runs.
        QMetaObject::invokeMethod(this, [this] {
            pickerArming_ = false;
            pickerLive_ = !model_.peers().empty();
        }, Qt::QueuedConnection);
    }
    fillingPicker_ = true;
    // Rebuilt only when the Macs themselves changed, so an open pop-up stays.
    bool same = picker_->count() == static_cast<int>(peers.size());
    // Both name and ID must match at the same place, so a renamed or moved Mac also causes a
    // rebuild. With different counts the loop doesn't start, which keeps the index within the list
    // of peers.
    for (int i = 0; same && i < picker_->count(); ++i) {
        const auto& peer = peers[static_cast<std::size_t>(i)];
        same = picker_->itemText(i) == fromStd(peer.name) && picker_->itemData(i).toString() == fromStd(peer.machineID.rawValue);
    }
    if (!same) {
        picker_->clear();
        for (const auto& peer : peers) picker_->addItem(fromStd(peer.name), fromStd(peer.machineID.rawValue));
    }
    const auto& selected = model_.selectedPeerID();
    const int index = selected ? picker_->findData(fromStd(selected->rawValue)) : -1;
    // Filling an empty combo box makes its first item current. With no Mac selected, or one that
    // isn't in the list, the index is -1 and this takes that choice away again.
    if (picker_->currentIndex() != index) picker_->setCurrentIndex(index);
    fillingPicker_ = false;
}

void MainWindow::updateRefreshButton() {
    const bool refreshing = model_.isRefreshing();
    refreshSpinner_->setVisible(refreshing);
    if (refreshing) {
        refreshButton_->setText(QString());
        Colours::paintIcon(refreshButton_, "", Colours::Tint::primary);
        // With the text emptied for the bar, the accessible name is what still tells a screen
        // reader what the button is doing.
        refreshButton_->setAccessibleName(QStringLiteral("Comparing\u2026"));
    } else {
        refreshButton_->setText(QStringLiteral("Compare Again"));
        Colours::paintIcon(refreshButton_, "arrow.clockwise", Colours::Tint::primary);
        refreshButton_->setAccessibleName(QStringLiteral("Compare Again"));
    }
}

void MainWindow::showSection(SidebarSection section) {
    // Needed when other code changed the section. setChecked doesn't send clicked, so this doesn't
    // set the model's section again.
    if (SidebarRow* selected = row(section); selected && !selected->isChecked()) selected->setChecked(true);
    // The test of page_ lets the first call through even if shownSection_ already equals the
    // section. Later calls for the section on screen keep the page with whatever state it holds; a
    // switch builds a new one.
    if (shownSection_ == section && page_) return;
    shownSection_ = section;
    QWidget* next = Pages::makePage(section, model_, this);
    if (page_) {
        // Puts the new page at the old one's place in the column, below the two banners.
        delete detail_->replaceWidget(page_, next);  // the old item is ours to free
        // Deleted later: the press that got us here may come from inside it.
        page_->hide();
        page_->deleteLater();
    } else {
        detail_->addWidget(next, 1);
    }
    detail_->setStretchFactor(next, 1);
    page_ = next;
    page_->show();
}

}  // namespace quillmere

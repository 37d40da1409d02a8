/*
 * Shows one missing app as a row: a tick, its name, version and source, notes and progress below,
 * and the ways to get it at the right. The constructor makes the lasting widgets once, and rebuild
 * fills them from missing_ and remakes the note lines. Ticks, progress and the chosen plan live in
 * the model. The row writes the user's choices there and observes those values, so a change made
 * elsewhere reaches it through the same update methods that rebuild calls.
 */
#include "App/UI/Widgets/MissingAppRow.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/Jobs/PlanText.hpp"
#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/ElidingComboBox.hpp"
#include "App/UI/Widgets/ProgressLine.hpp"
#include "App/UI/Widgets/SourceBadge.hpp"
#include "App/UI/Widgets/TickedKeys.hpp"
#include "App/UI/Widgets/PlainText.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

namespace {

// The result points into `plans`, so it holds only until that vector changes; null means there is
// no plan of this kind.
const InstallPlan* firstOf(const std::vector<InstallPlan>& plans, InstallPlan::Kind kind) {
    const auto found =
        std::find_if(plans.begin(), plans.end(), [kind](const InstallPlan& plan) { return plan.kind() == kind; });
    return found == plans.end() ? nullptr : &*found;
}

}  // namespace

MissingAppRow::MissingAppRow(AppModel& model, MissingApp missing, QWidget* parent)
    : QWidget(parent), model_(model), missing_(std::move(missing)) {
    // The object names and the tick's binding take this id once, and setMissing does not renew
    // them, so a row should be given only newer data for the same app.
    const QString bid = fromUtf8(missing_.app.bundleID);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 3, 0, 3);
    row->setSpacing(10);

    toggle_ = new QCheckBox(this);
    toggle_->setObjectName(QStringLiteral("app:") + bid + QStringLiteral(":toggle"));
    row->addWidget(toggle_, 0, Qt::AlignTop);
    TickedKeys::bind(toggle_, model_.selectedApps, missing_.app.bundleID);

    column_ = new QVBoxLayout;
    column_->setSpacing(3);
    auto* title = new QHBoxLayout;
    title->setSpacing(6);
    name_ = new QLabel(this);
    name_->setTextFormat(Qt::PlainText);
    QFont medium = name_->font();
    medium.setWeight(QFont::Medium);
    name_->setFont(medium);
    title->addWidget(name_);
    version_ = new QLabel(this);
    version_->setTextFormat(Qt::PlainText);
    version_->setForegroundRole(QPalette::PlaceholderText);
    title->addWidget(version_);
    badge_ = new SourceBadge(missing_.app.source, this);
    title->addWidget(badge_);
    title->addStretch(1);
    column_->addLayout(title);
    // The column takes the free width, so notes and progress lines need not wrap early.
    row->addLayout(column_, 1);

    store_ = new QPushButton(QStringLiteral("Open in App Store"), this);
    store_->setObjectName(QStringLiteral("app:") + bid + QStringLiteral(":store"));
    row->addWidget(store_, 0, Qt::AlignTop);
    QObject::connect(store_, &QPushButton::clicked, this,
                     [this] { model_.openInAppStore(missing_.app.bundleID, missing_.app.name); });

    developer_ = new QPushButton(QStringLiteral("Get from the developer"), this);
    developer_->setObjectName(QStringLiteral("app:") + bid + QStringLiteral(":developer"));
    row->addWidget(developer_, 0, Qt::AlignTop);
    // The plan is looked up at the click, not captured here, because setMissing can replace the
    // plans and leave an earlier pointer dangling.
    QObject::connect(developer_, &QPushButton::clicked, this, [this] {
        if (const InstallPlan* plan = firstOf(missing_.plans, InstallPlan::Kind::developerSite)) {
            model_.openDeveloperSite(plan->payload(), missing_.app.name);
        }
    });

    web_ = new QPushButton(QStringLiteral("Search the web"), this);
    web_->setObjectName(QStringLiteral("app:") + bid + QStringLiteral(":web"));
    row->addWidget(web_, 0, Qt::AlignTop);
    QObject::connect(web_, &QPushButton::clicked, this, [this] {
        if (const InstallPlan* plan = firstOf(missing_.plans, InstallPlan::Kind::webSearch)) {
            model_.openWebSearch(plan->payload(), missing_.app.name);
        }
    });

    // Holds both the title and the picker, of which updatePlan shows one at most. The fixed width
    // keeps the column beside it from shifting when one gives way to the other.
    planBox_ = new QWidget(this);
    planBox_->setFixedWidth(210);
    auto* planLayout = new QHBoxLayout(planBox_);
    planLayout->setContentsMargins(0, 0, 0, 0);
    planTitle_ = new QLabel(planBox_);
    planTitle_->setTextFormat(Qt::PlainText);
    planTitle_->setForegroundRole(QPalette::PlaceholderText);
    planTitle_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // As tall as the buttons beside it, so its text sits on their line.
    planTitle_->setFixedHeight(store_->sizeHint().height());
    planLayout->addWidget(planTitle_);
    picker_ = new ElidingComboBox(planBox_);
    picker_->setAccessibleName(QStringLiteral("How"));
    planLayout->addWidget(picker_);
    row->addWidget(planBox_, 0, Qt::AlignTop);
    // `activated` comes only from a pick by the user, so the setCurrentIndex in updatePlan never
    // writes a choice back to the model.
    QObject::connect(picker_, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || static_cast<std::size_t>(index) >= missing_.plans.size()) return;
        // A copy, so the value being stored does not depend on missing_ while the model changes.
        const InstallPlan chosen = missing_.plans[static_cast<std::size_t>(index)];
        model_.appPlan.mutate([&](std::map<std::string, InstallPlan>& plans) {
            plans.insert_or_assign(missing_.app.bundleID, chosen);
        });
    });

    // Needs every widget above to exist, since it goes through all three update methods.
    rebuild();
    modelChanges_ += model_.selectedApps.observe([this] { updateTick(); });
    modelChanges_ += model_.appProgress.observe([this] { updateProgress(); });
    modelChanges_ += model_.appPlan.observe([this] { updatePlan(); });
    modelChanges_ += model_.report.observe([this] { updatePlan(); });  // plan titles name the other Mac
}

void MissingAppRow::setMissing(MissingApp missing) {
    // Equal data leaves the row untouched, which spares the note lines from being deleted and made
    // again at each refresh.
    if (missing == missing_) return;
    missing_ = std::move(missing);
    rebuild();
}

// Brings everything that depends on missing_ up to date. The note lines are replaced outright; the
// other widgets are kept and only given new values.
void MissingAppRow::rebuild() {
    const AppRecord& app = missing_.app;
    name_->setText(fromUtf8(app.name));
    toggle_->setAccessibleName(fromUtf8(app.name));
    version_->setText(fromUtf8(app.version));
    version_->setVisible(!app.version.empty());
    badge_->setSource(app.source);

    // Each note label is a child of its line and goes with it, so notes_ is only cleared. Old
    // lines stay in the column until the event loop deletes them; new ones are inserted from index
    // 1, right under the title and ahead of the old.
    for (QWidget* line : noteLines_) line->deleteLater();
    noteLines_.clear();
    notes_.clear();
    for (const std::string& text : missing_.notes) {
        auto* note = new QLabel(this);
        note->setTextFormat(Qt::PlainText);
        note->setWordWrap(true);
        note->setText(fromUtf8(text));
        QFont caption = note->font();
        caption.setPointSizeF(caption.pointSizeF() * 0.85);
        note->setFont(caption);
        Colours::paintText(note, Colours::Tint::orange);
        auto* line = new QWidget(this);
        auto* layout = new QHBoxLayout(line);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(4);
        auto* icon = new QLabel(line);
        Colours::paintIcon(icon, "info.circle", Colours::Tint::orange, 11);
        layout->addWidget(icon, 0, Qt::AlignTop);
        note->setParent(line);
        layout->addWidget(note, 1);
        // Insert before the progress line, which always comes last.
        column_->insertWidget(1 + static_cast<int>(noteLines_.size()), line);
        // A child added to a parent that is already on screen stays hidden until it is shown.
        line->show();
        noteLines_.push_back(line);
        notes_.push_back(note);
    }

    const auto& plans = missing_.plans;
    // The developer and web buttons show under the same test their click handlers use, so a
    // visible button has a plan to open.
    store_->setVisible(firstOf(plans, InstallPlan::Kind::appStore) != nullptr);
    developer_->setVisible(firstOf(plans, InstallPlan::Kind::developerSite) != nullptr);
    web_->setVisible(firstOf(plans, InstallPlan::Kind::webSearch) != nullptr);

    updateTick();
    updateProgress();
    updatePlan();
}

void MissingAppRow::updateTick() { TickedKeys::show(toggle_, model_.selectedApps, missing_.app.bundleID); }

// The progress line exists only while the model has an entry for this app: the first entry creates
// it, later ones update it in place, and a missing entry removes it.
void MissingAppRow::updateProgress() {
    const auto& all = model_.appProgress();
    const auto found = all.find(missing_.app.bundleID);
    if (found == all.end()) {
        if (progress_ != nullptr) {
            progress_->deleteLater();
            // Cleared at once, although the widget lives on until the event loop runs, so that the
            // next entry makes a new line instead of writing to the one being deleted.
            progress_ = nullptr;
        }
        return;
    }
    if (progress_ == nullptr) {
        progress_ = new ProgressLine(found->second, this);
        progress_->setObjectName(QStringLiteral("app:") + fromUtf8(missing_.app.bundleID) + QStringLiteral(":status"));
        // Appended at the end of the column, which keeps it below the notes that rebuild inserts
        // by index.
        column_->addWidget(progress_);
        progress_->show();  // the row may be on screen already
    } else {
        progress_->setProgress(found->second);
    }
}

// No plans hide the whole box, a single plan is shown as plain text, and two or more fill the
// picker.
void MissingAppRow::updatePlan() {
    const auto& plans = missing_.plans;
    planBox_->setVisible(!plans.empty());
    planTitle_->setVisible(plans.size() == 1);
    picker_->setVisible(plans.size() >= 2);
    const std::string peer = peerName();
    if (plans.size() == 1) {
        planTitle_->setText(fromUtf8(PlanText::title(plans.front(), peer)));
        return;
    }
    if (plans.size() < 2) return;
    const QSignalBlocker quiet(picker_);
    QStringList titles;
    for (const InstallPlan& plan : plans) titles << fromUtf8(PlanText::title(plan, peer));
    QStringList shown;
    for (int i = 0; i < picker_->count(); ++i) shown << picker_->itemText(i);
    // The entries are refilled only when a title differs, so a change of choice alone does not
    // reset the list.
    if (shown != titles) {
        picker_->clear();
        picker_->addItems(titles);
    }
    // The first plan is shown when nothing is stored or the stored plan is no longer offered. With
    // plans A, B, C, a stored C gives 2 and a stored D gives 0; the model's entry is left as it
    // is.
    int index = 0;
    const auto& chosen = model_.appPlan();
    if (const auto found = chosen.find(missing_.app.bundleID); found != chosen.end()) {
        const auto at = std::find(plans.begin(), plans.end(), found->second);
        if (at != plans.end()) index = static_cast<int>(at - plans.begin());
    }
    picker_->setCurrentIndex(index);
}

// Empty until there is a report; the observer on the report then runs updatePlan again to put the
// name into the titles.
std::string MissingAppRow::peerName() const {
    const auto& report = model_.report();
    return report ? report->remoteMachine : std::string();
}

std::vector<QPushButton*> MissingAppRow::sourceButtons() const {
    std::vector<QPushButton*> shown;
    for (QPushButton* button : {store_, developer_, web_}) {
        // isHidden reads the button's own state as rebuild set it. isVisible would also be false
        // while the row itself is off screen, and the list would come out empty.
        if (!button->isHidden()) shown.push_back(button);
    }
    return shown;
}

}  // namespace quillmere

/*
 * Shows the automatic sync controls: a pause box, a notice when iCloud Drive is unavailable, and a
 * row for each item with its switch and sync state. The controller holds the state; widgets call
 * it on user input, and its observers bring the widgets up to date. Signals are blocked while the
 * boxes are set from that state, so an update never travels back as if the user had clicked. A
 * one-second timer separately renews the status texts, whose wording depends on the clock as well
 * as on the controller.
 */
#include "App/UI/AutoSyncSection.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/TextStyles.hpp"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

namespace {

using Row = AutoSyncController::ItemRow;

// Worked out from the widget's current palette, so the shade suits a light or a dark look.
QColor orange(const QWidget* on) { return Colours::text(Colours::Tint::orange, on->palette()); }

// The parts of one area's row, found by the role each was given.
template <class W>
W* part(QWidget* row, const char* role) {
    // Searches by widget type and role together, through all descendants. Callers use the result
    // without a null check, so each role must be set with `tagged` on a widget of the type asked
    // for.
    for (W* child : row->findChildren<W*>()) {
        if (child->property("autosyncPart").toString() == QLatin1String(role)) return child;
    }
    return nullptr;
}

// Returns the widget it was given, so that it can wrap the `new` expression.
template <class W>
W* tagged(W* widget, const char* role) {
    widget->setProperty("autosyncPart", QString::fromLatin1(role));
    return widget;
}

}  // namespace

// Gives the largest unit and the one right below it, leaving out the second when it is zero. 90
// seconds gives "1 min, 30 sec"; 90061 gives "1 day, 1 hr"; 3605 gives just "1 hr", because its
// minutes are zero and seconds are not looked at.
std::string AutoSyncSection::relative(std::chrono::seconds elapsed) {
    using namespace std::chrono;
    // A sync time later than this Mac's clock gives a negative span, which is shown as "0 sec".
    const long long total = std::max<long long>(0, elapsed.count());
    const long long days = total / 86400;
    const long long hours = (total % 86400) / 3600;
    const long long minutes = (total % 3600) / 60;
    const long long seconds = total % 60;
    auto unit = [](long long n, const char* one, const char* many) {
        return std::to_string(n) + " " + (n == 1 ? one : many);
    };
    if (days > 0) {
        return hours > 0 ? unit(days, "day", "days") + ", " + unit(hours, "hr", "hr") : unit(days, "day", "days");
    }
    if (hours > 0) return minutes > 0 ? unit(hours, "hr", "hr") + ", " + unit(minutes, "min", "min") : unit(hours, "hr", "hr");
    if (minutes > 0) {
        return seconds > 0 ? unit(minutes, "min", "min") + ", " + unit(seconds, "sec", "sec") : unit(minutes, "min", "min");
    }
    return unit(seconds, "sec", "sec");
}

AutoSyncSection::AutoSyncSection(AppModel& model, QWidget* parent)
    : QGroupBox(QStringLiteral("Keep in sync automatically (iCloud Drive)"), parent),
      model_(model),
      controller_(model.autoSyncPointer()) {
    auto* column = new QVBoxLayout(this);
    column->setSpacing(8);

    unavailableRow_ = new QWidget(this);
    auto* unavailableLine = new QHBoxLayout(unavailableRow_);
    unavailableLine->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(unavailableRow_);
    Colours::paintIcon(icon, "icloud.slash", Colours::Tint::secondary, 16);
    unavailableLine->addWidget(icon);
    unavailable_ = secondary(new QLabel(
        QStringLiteral("iCloud Drive isn't available, so automatic syncing is off. You can still compare and copy over "
                       "the network."),
        unavailableRow_));
    unavailable_->setWordWrap(true);
    unavailableLine->addWidget(unavailable_, 1);
    column->addWidget(unavailableRow_);

    pause_ = new QCheckBox(QStringLiteral("Pause automatic sync"), this);
    // The handler holds its own copy of the shared pointer and doesn't reach through `this`.
    connect(pause_, &QCheckBox::toggled, this, [controller = controller_](bool paused) { controller->setPaused(paused); });
    column->addWidget(pause_);

    auto* rowsBox = new QWidget(this);
    rows_ = std::make_unique<KeyedRows>(rowsBox);
    column->addWidget(rowsBox);

    auto* footer = caption(new QLabel(
        QStringLiteral("Switched-on items sync both ways in the background. Turn an item on here only after both Macs "
                       "match. Use the Apps, Terminal Tools and Settings pages to bring this Mac in line first."),
        this));
    footer->setWordWrap(true);
    column->addWidget(footer);

    changes_ += controller_->iCloudAvailable.observe([this] { updateAvailable(); });
    changes_ += controller_->isPaused.observe([this] { updatePaused(); });
    changes_ += controller_->rows.observe([this] { updateRows(); });
    // The "ago" texts grow old without any change in the controller, so no observer would renew
    // them.
    ticker_ = model_.mainExecutor().repeatEvery(std::chrono::seconds(1), [this] { updateStatuses(); });
    // Fills the widgets from the current state; `updateRows` finishes with the statuses, so they
    // need no call of their own.
    updateAvailable();
    updatePaused();
    updateRows();
}

// The timer and the observers call into this object and its rows, so both are stopped before any
// member is destroyed.
AutoSyncSection::~AutoSyncSection() {
    ticker_.cancel();
    changes_.cancel();
}

QWidget* AutoSyncSection::row(const std::string& item) const {
    return rows_->row(item);
}

void AutoSyncSection::updateAvailable() { unavailableRow_->setVisible(!controller_->iCloudAvailable()); }

void AutoSyncSection::updatePaused() {
    // Otherwise setChecked would emit toggled and send the controller's own value back through
    // `setPaused`.
    const QSignalBlocker quiet(pause_);
    pause_->setChecked(controller_->isPaused());
}

void AutoSyncSection::updateRows() {
    // Both callbacks below index into this one list, so the keys, the new rows and the updates
    // agree with each other.
    const std::vector<Row> rows = controller_->rows();
    std::vector<std::string> keys;
    keys.reserve(rows.size());
    for (const Row& row : rows) keys.push_back(row.item);

    // The row handlers hold the controller weakly: a click after it is gone does nothing, and the
    // rows don't keep it alive.
    std::weak_ptr<AutoSyncController> weak = controller_;
    rows_->sync(
        keys,
        [&](std::size_t index) -> QWidget* {
            // Copied because the click handlers outlive this call, while `rows` and the index into
            // it do not.
            const std::string item = rows[index].item;
            auto* widget = new QWidget;
            auto* line = new QHBoxLayout(widget);
            line->setContentsMargins(0, 0, 0, 0);
            auto* toggle = tagged(new QCheckBox(widget), "toggle");
            // With the row widget as context, the connection ends when the row is deleted.
            connect(toggle, &QCheckBox::toggled, widget, [weak, item](bool on) {
                if (auto controller = weak.lock()) controller->setEnabled(item, on);
            });
            line->addWidget(toggle, 0, Qt::AlignVCenter);
            line->addStretch(1);
            auto* conflictIcon = tagged(new QLabel(widget), "conflictIcon");
            Colours::paintIcon(conflictIcon, "exclamationmark.triangle", Colours::Tint::orange, 14);
            line->addWidget(conflictIcon, 0, Qt::AlignVCenter);
            auto* status = tagged(new QLabel(widget), "status");
            status->setTextFormat(Qt::PlainText);
            line->addWidget(status, 0, Qt::AlignVCenter);
            auto* publish = tagged(new QPushButton(QStringLiteral("Publish this Mac\u2019s copy"), widget), "publish");
            publish->setToolTip(QStringLiteral("Use this Mac's setup as the starting copy that other Macs adopt"));
            connect(publish, &QPushButton::clicked, widget, [weak, item] {
                if (auto controller = weak.lock()) controller->seed(item);
            });
            line->addWidget(publish, 0, Qt::AlignVCenter);
            return widget;
        },
        [&](QWidget* widget, std::size_t index) {
            const Row& row = rows[index];
            auto* toggle = part<QCheckBox>(widget, "toggle");
            {
                // Filling in the switch must not look like a click, which would call `setEnabled`
                // for the item.
                const QSignalBlocker quiet(toggle);
                // Shown as written: an "&" in the name is not a shortcut.
                toggle->setText(literalMnemonicText(row.displayName));
                toggle->setChecked(row.enabled);
            }
            // Offered only while the item is switched on and still awaits its first copy.
            part<QPushButton>(widget, "publish")->setVisible(row.enabled && row.awaitingSeed);
        });
    // Sets the status of newly built rows at once; they would otherwise wait for the next tick.
    updateStatuses();
}

void AutoSyncSection::updateStatuses() {
    const Date now = model_.mainExecutor().now();
    for (const Row& row : controller_->rows()) {
        QWidget* widget = rows_->row(row.item);
        // The timer may run when the controller lists an item that has no row here; it is passed
        // over.
        if (!widget) continue;
        auto* icon = part<QLabel>(widget, "conflictIcon");
        auto* status = part<QLabel>(widget, "status");
        QPalette palette = status->palette();
        // A conflict outranks the sync time: an item with both shows "Conflict". Each visible
        // state sets text, font, palette and role in full, because the label is reused and would
        // otherwise keep the orange or the small type of the state before.
        if (row.hasConflict) {
            icon->setVisible(true);
            status->setText(QStringLiteral("Conflict"));
            status->setFont(font());
            palette.setColor(QPalette::WindowText, orange(this));
            status->setPalette(palette);
            status->setForegroundRole(QPalette::WindowText);
            status->setVisible(true);
        } else if (row.lastSynced) {
            icon->setVisible(false);
            const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(now - *row.lastSynced);
            status->setText(QString::fromStdString("Synced " + relative(elapsed) + " ago"));
            status->setPalette(this->palette());
            QFont small = font();
            // Starts from the section's own font each time, so the size doesn't shrink tick by
            // tick: at 10 points it is 8.5 on each update.
            small.setPointSizeF(small.pointSizeF() * 0.85);
            status->setFont(small);
            status->setForegroundRole(QPalette::PlaceholderText);
            status->setVisible(true);
        } else {
            icon->setVisible(false);
            status->clear();
            status->setVisible(false);
        }
    }
}

}  // namespace quillmere

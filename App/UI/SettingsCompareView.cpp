/*
 * Lets the user pick which differing settings to copy to this Mac, and switches between a "match"
 * face and a list of areas with an apply footer. The constructor builds both faces, and refresh()
 * then chooses one from the model's report and fills in the texts, area sections and button. A new
 * report runs all of that again; a changed selection redraws the sections and the button, and the
 * applying flag touches the button alone. The page keeps no copy of the report or the selection:
 * each update reads them from the model.
 */
#include "App/UI/SettingsCompareView.hpp"

#include "App/UI/Widgets/PlainText.hpp"
#include "App/UI/Widgets/ActionFooter.hpp"
#include "App/UI/Widgets/CheckmarkState.hpp"
#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"
#include "App/UI/Widgets/BusyButton.hpp"
#include "App/UI/Widgets/KeyedRows.hpp"
#include "App/UI/Widgets/SelectableSection.hpp"
#include "App/UI/Widgets/SettingRow.hpp"
#include "App/UI/Widgets/TickedKeys.hpp"

#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmere {

namespace {

// Expects a font sized in points, since pointSizeF() gives -1 for a font sized in pixels.
QFont scaled(QFont font, double factor) {
    font.setPointSizeF(font.pointSizeF() * factor);
    return font;
}

// The fill goes into the style sheet as it stands, so it must be a colour Qt can parse there.
// Alpha runs to 255: the admin badge's 31 is about 12 %, the log-out badge's 51 is 20 %.
QLabel* badge(QWidget* parent, const QString& text, const QString& fill) {
    auto* label = plainLabel(parent, text);
    label->setFont(scaled(label->font(), 0.8));
    label->setStyleSheet(QStringLiteral("QLabel { background-color: %1; border-radius: 7px; padding: 1px 6px; }").arg(fill));
    // A style sheet fixes the palette the label had when it was set: the
    // text colour is kept to the look in force.
    Colours::paintText(label, Colours::Tint::primary);
    // Keeps the capsule at the size of its text; a layout would otherwise stretch the coloured
    // background.
    label->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return label;
}

std::vector<std::string> changeIDs(const SettingsItemDiff& area) {
    std::vector<std::string> ids;
    for (const auto& change : area.changes) ids.push_back(change.id());
    return ids;
}

// One settings area: its header with badges and the Select button, then its rows.
SelectableSection* areaSection(AppModel& model) {
    // Nothing here depends on the area's contents; presentArea() fills those in, so a section can
    // be filled again later.
    auto* section = new SelectableSection(model.selectedSettings, {QStringLiteral("Select All"), QStringLiteral("Select None")});
    auto* admin = new QWidget(section);
    auto* adminRow = new QHBoxLayout(admin);
    adminRow->setContentsMargins(0, 0, 0, 0);
    adminRow->setSpacing(2);
    auto* lock = new QLabel(admin);
    Colours::paintIcon(lock, "lock", Colours::Tint::primary, 10);
    adminRow->addWidget(lock);
    adminRow->addWidget(badge(admin, QStringLiteral("asks for your admin password"),
                              QStringLiteral("rgba(0, 122, 255, 31)")));
    // The order of the two addBadge() calls matters: presentArea() finds the admin badge at index
    // 0 and the log-out badge at index 1.
    section->addBadge(admin);
    section->addBadge(
        badge(section, QStringLiteral("takes effect after log out"), QStringLiteral("rgba(255, 204, 0, 51)")));
    return section;
}

// Sets both badges whether they apply or not, so filling a section again with a changed area
// leaves no badge from before.
void presentArea(SelectableSection& section, AppModel& model, const SettingsItemDiff& area,
                 const std::string& remoteName) {
    section.setHeading(fromUtf8(area.displayName));
    section.badge(0)->setVisible(area.requiresAdmin);
    section.badge(1)->setVisible(area.requiresLogout);
    SettingRow::showChanges(section.rows(), model, area, remoteName);
}

}  // namespace

bool SettingsCompareView::allTicked(const SettingsItemDiff& area, const std::set<std::string>& selected) {
    return TickedKeys::all(changeIDs(area), selected);
}

std::string SettingsCompareView::pathText(const std::vector<std::string>& path) { return SettingRow::pathText(path); }

std::string SettingsCompareView::footerText(const SetupReport& report) {
    return "Ticked settings are copied from " + report.remoteMachine +
           " to this Mac. Unticked ones stay as they are. Changing the Dock, Finder or menu bar briefly restarts them.";
}

// Uses the same wording for each count: 1 gives "Apply 1 to This Mac", 3 gives "Apply 3 to This
// Mac".
std::string SettingsCompareView::applyLabel(std::size_t ticked) {
    return "Apply " + std::to_string(ticked) + " to This Mac";
}

SettingsCompareView::SettingsCompareView(AppModel& model, QWidget* parent)
    : ComparisonPage(model, parent), model_(model) {
    // The label inside this face comes back through matchText_, so that refresh() can write the
    // other Mac's name into it.
    match_ = checkmarkState(faces(), QStringLiteral("Settings match"), &matchText_);
    addFace(match_);

    page_ = new QWidget(faces());
    auto* column = new QVBoxLayout(page_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // This call also sets areas_, which updateAreas() uses without a check. The stretch of 1 gives
    // the list the spare height and leaves the footer at the bottom.
    column->addWidget(scrollingRows(page_, QMargins(12, 12, 12, 12), areas_), 1);
    const ActionFooter footer = addActionFooter(column, page_, QStringLiteral("settings.apply"), page_);
    footer_ = footer.caption;
    apply_ = footer.button;
    QObject::connect(apply_, &QPushButton::clicked, this, [this] { model_.applySelectedSettings(); });
    addFace(page_);

    // Has to follow the building of both faces, because it uses the labels, the rows and the
    // button made above.
    refresh();
    modelChanges_ += model_.report.observe([this] { refresh(); });
    // Ticking changes neither the face nor the footer's text, so a full refresh() isn't needed.
    modelChanges_ += model_.selectedSettings.observe([this] {
        updateAreas();
        updateApply();
    });
    modelChanges_ += model_.isApplyingSettings.observe([this] { updateApply(); });
}

// Defined here because the header only declares KeyedRows, and the unique_ptr needs the full type
// to delete it.
SettingsCompareView::~SettingsCompareView() = default;

void SettingsCompareView::refresh() {
    const auto& report = model_.report();
    // Without a report this is false, so the page of areas is chosen below and showFace() is told
    // that no report is there yet.
    const bool match = report && report->settings.empty();
    if (match) {
        matchText_->setText(QStringLiteral("Every setting Quillmere knows about is the same as on ") +
                            fromUtf8(report->remoteMachine) + QStringLiteral("."));
    } else if (report) {
        footer_->setText(fromUtf8(footerText(*report)));
    }
    showFace(match ? match_ : page_, report.has_value());
    updateAreas();
    updateApply();
}

// Keys and callbacks go by the same index: the key at i belongs to report->settings[i]. The
// callbacks refer to this call's locals and so can be used only while sync() runs.
void SettingsCompareView::updateAreas() {
    const auto& report = model_.report();
    if (!report) {
        areas_->sync({}, {}, {});
        return;
    }
    std::vector<std::string> keys;
    for (const auto& area : report->settings) keys.push_back(area.item);
    areas_->sync(
        keys,
        [&](std::size_t i) -> QWidget* {
            // The object name comes from the same item as the key, so it can be set once here; the
            // heading, badges and rows are left to the second callback.
            auto* section = areaSection(model_);
            section->setObjectName(QStringLiteral("settings.area:") + fromUtf8(report->settings[i].item));
            return section;
        },
        [&](QWidget* section, std::size_t i) {
            presentArea(*static_cast<SelectableSection*>(section), model_, report->settings[i], report->remoteMachine);
        });
}

void SettingsCompareView::updateApply() {
    // Counts the whole selection, across areas, and gives that number to both the label and
    // showAction().
    const auto count = model_.selectedSettings().size();
    showAction(apply_, fromUtf8(applyLabel(count)), count, model_.isApplyingSettings());
}

}  // namespace quillmere

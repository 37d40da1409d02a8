#include "App/UI/FirstRun/FirstRunDifferencesView.hpp"

#include "App/Core/AppModel.hpp"
#include "App/UI/AppIcons.hpp"
#include "App/UI/BusyButton.hpp"
#include "App/UI/KeyedRows.hpp"
#include "App/UI/MissingAppRow.hpp"
#include "App/UI/ValueText.hpp"

#include <QButtonGroup>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalBlocker>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmere {

namespace {

using Tab = FirstRunModel::Tab;

QString fromStd(const std::string& text) { return QString::fromStdString(text); }

QLabel* plainLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);  // names and values come from the other Mac
    label->setWordWrap(true);
    return label;
}

// Adds or removes `id` in a set field of the model.
void setTicked(Field<std::set<std::string>>& field, const std::string& id, bool on) {
    field.mutate([&](std::set<std::string>& ids) {
        if (on) {
            ids.insert(id);
        } else {
            ids.erase(id);
        }
    });
}

// One setting change with its tick and both values.
class ChangeRow final : public QWidget {
public:
    ChangeRow(AppModel& model, const SettingChange& change) : model_(model), id_(change.id()) {
        auto* column = new QVBoxLayout(this);
        column->setContentsMargins(0, 2, 0, 2);
        toggle_ = new QCheckBox(this);
        toggle_->setObjectName(fromStd("setting:" + id_));
        toggle_->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
        connect(toggle_, &QCheckBox::toggled, this,
                [this](bool on) { setTicked(model_.selectedSettings, id_, on); });
        column->addWidget(toggle_);
        values_ = plainLabel(QString(), this);
        values_->setForegroundRole(QPalette::PlaceholderText);
        column->addWidget(values_);
        note_ = plainLabel(QString(), this);
        column->addWidget(note_);
    }

    void present(const SettingChange& change, const std::string& remoteName) {
        toggle_->setText(fromStd(change.label));
        auto shown = [](const std::optional<JSONValue>& value) {
            return value ? ValueText::render(*value) : std::string("not set");
        };
        values_->setText(fromStd("This Mac: " + shown(change.local) + "   " + remoteName + ": " + shown(change.remote)));
        note_->setVisible(change.note.has_value());
        if (change.note) note_->setText(fromStd(*change.note));
        updateTick();
    }
    void updateTick() {
        const QSignalBlocker quiet(toggle_);
        toggle_->setChecked(model_.selectedSettings().contains(id_));
    }

private:
    AppModel& model_;
    std::string id_;
    QCheckBox* toggle_ = nullptr;
    QLabel* values_ = nullptr;
    QLabel* note_ = nullptr;
};

// The changes of one settings area under its name.
class AreaSection final : public QGroupBox {
public:
    AreaSection(AppModel& model) : model_(model) {
        auto* column = new QVBoxLayout(this);
        auto* box = new QWidget(this);
        rows_ = std::make_unique<KeyedRows>(box);
        column->addWidget(box);
    }

    void present(const SettingsItemDiff& area, const std::string& remoteName) {
        setTitle(fromStd(area.displayName));
        std::vector<std::string> keys;
        for (const auto& change : area.changes) keys.push_back(change.id());
        rows_->sync(
            keys, [&](std::size_t i) -> QWidget* { return new ChangeRow(model_, area.changes[i]); },
            [&](QWidget* row, std::size_t i) { static_cast<ChangeRow*>(row)->present(area.changes[i], remoteName); });
    }
    void updateTicks(const SettingsItemDiff& area) {
        for (const auto& change : area.changes) {
            if (auto* row = static_cast<ChangeRow*>(rows_->row(change.id()))) row->updateTick();
        }
    }

private:
    AppModel& model_;
    std::unique_ptr<KeyedRows> rows_;
};

QWidget* scrolling(QWidget* content, QWidget* parent) {
    auto* scroll = new QScrollArea(parent);
    scroll->setWidgetResizable(true);
    scroll->setMinimumHeight(220);
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->addWidget(content);
    column->addStretch(1);
    scroll->setWidget(holder);
    return scroll;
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
    setMaximumWidth(640);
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
    group->setExclusive(true);
    for (Tab tab : FirstRunModel::allTabs) {
        auto* segment = new QPushButton(picker);
        segment->setCheckable(true);
        segment->setAutoDefault(false);
        segment->setObjectName(fromStd("firstrun.tab." + std::string(FirstRunModel::rawValue(tab))));
        group->addButton(segment);
        connect(segment, &QPushButton::clicked, this, [this, tab] { model_.firstRun().tab = tab; });
        segments->addWidget(segment);
        tabs_[tab] = segment;
    }
    column->addWidget(picker, 0, Qt::AlignHCenter);

    lists_ = new QStackedWidget(differences);
    auto* appsBox = new QWidget;
    apps_ = std::make_unique<KeyedRows>(appsBox);
    lists_->addWidget(scrolling(appsBox, lists_));
    auto* toolsBox = new QWidget;
    tools_ = std::make_unique<KeyedRows>(toolsBox);
    lists_->addWidget(scrolling(toolsBox, lists_));
    auto* settingsBox = new QWidget;
    settings_ = std::make_unique<KeyedRows>(settingsBox);
    lists_->addWidget(scrolling(settingsBox, lists_));
    column->addWidget(lists_, 1);

    bring_ = new BusyButton(differences);
    bring_->setObjectName(QStringLiteral("firstrun.bring"));
    bring_->setLabel(QStringLiteral("Bring It Over"));
    bring_->setDefault(true);
    bring_->setMinimumHeight(36);
    connect(bring_, &QPushButton::clicked, this, [this] {
        if (!model_.firstRun().isBringingItOver()) model_.bringItOver();
    });
    column->addWidget(bring_, 0, Qt::AlignHCenter);
    // Return anywhere in the differences presses it, as the window's default action.
    for (const QKeySequence& key : {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)}) {
        auto* shortcut = new QShortcut(key, differences);
        shortcut->setContext(Qt::WidgetWithChildrenShortcut);
        connect(shortcut, &QShortcut::activated, this, [this] {
            if (bring_->isEnabled() && faces_->currentIndex() == 0) bring_->click();
        });
    }
    faces_->addWidget(differences);

    // The comparison failed.
    auto* failed = new QWidget(faces_);
    auto* failedColumn = new QVBoxLayout(failed);
    failedColumn->setSpacing(12);
    failedColumn->addStretch(1);
    auto* warning = new QLabel(failed);
    warning->setPixmap(AppIcons::tinted("exclamationmark.triangle.fill", QColor(255, 149, 0)).pixmap(36, 36));
    warning->setAlignment(Qt::AlignHCenter);
    failedColumn->addWidget(warning);
    error_ = plainLabel(QString(), failed);
    error_->setObjectName(QStringLiteral("firstrun.compareError"));
    error_->setAlignment(Qt::AlignHCenter);
    error_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    failedColumn->addWidget(error_);
    auto* again = new QPushButton(QStringLiteral("Compare again"), failed);
    again->setObjectName(QStringLiteral("firstrun.compareAgain"));
    connect(again, &QPushButton::clicked, this, [this] { model_.refresh(); });
    failedColumn->addWidget(again, 0, Qt::AlignHCenter);
    failedColumn->addStretch(1);
    faces_->addWidget(failed);

    // Still comparing.
    auto* comparing = new QWidget(faces_);
    auto* comparingColumn = new QVBoxLayout(comparing);
    comparingColumn->addStretch(1);
    auto* spinner = new QProgressBar(comparing);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setMaximumWidth(200);
    comparingColumn->addWidget(spinner, 0, Qt::AlignHCenter);
    auto* comparingText = plainLabel(QStringLiteral("Comparing\u2026"), comparing);
    comparingText->setAlignment(Qt::AlignHCenter);
    comparingColumn->addWidget(comparingText);
    comparingColumn->addStretch(1);
    faces_->addWidget(comparing);

    modelChanges_ = model_.observe([this](std::string_view field) { modelChanged(field); });
    firstRunChanges_ = model_.firstRun().observe([this](std::string_view field) { firstRunChanged(field); });

    // The default ticks of the comparison already there, once.
    if (const auto& report = model_.report()) model_.seedSelections(*report);
    present();
    updateTab();
    updateBring();
}

FirstRunDifferencesView::~FirstRunDifferencesView() {
    modelChanges_.cancel();
    firstRunChanges_.cancel();
}

int FirstRunDifferencesView::face() const {
    return faces_->currentIndex();
}

void FirstRunDifferencesView::modelChanged(std::string_view field) {
    if (field == "report") {
        if (const auto& report = model_.report()) model_.seedSelections(*report);
        present();
    } else if (field == "lastError" || field == "selectedPeerID" || field == "peers") {
        present();
    } else if (field == "selectedApps" || field == "selectedTools" || field == "selectedSettings") {
        updateTicks();
    }
}

void FirstRunDifferencesView::firstRunChanged(std::string_view field) {
    if (field == "tab") updateTab();
    if (field == "isBringingItOver") updateBring();
}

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
        const std::string name = peer ? peer->name : "the other Mac";
        error_->setText(fromStd("Paired, but couldn't read " + name + "'s setup yet: " + *error));
        return;
    }
    faces_->setCurrentIndex(2);
}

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
            connect(toggle, &QCheckBox::toggled, toggle, [this, id](bool on) { setTicked(model_.selectedTools, id, on); });
            return toggle;
        },
        [&](QWidget* row, std::size_t i) {
            auto* toggle = static_cast<QCheckBox*>(row);
            toggle->setText(fromStd(report.missingTools[i].name));
        });

    std::vector<std::string> areaKeys;
    for (const auto& area : report.settings) areaKeys.push_back(area.id());
    settings_->sync(
        areaKeys, [&](std::size_t) -> QWidget* { return new AreaSection(model_); },
        [&](QWidget* section, std::size_t i) {
            static_cast<AreaSection*>(section)->present(report.settings[i], report.remoteMachine);
        });
    updateTicks();
}

void FirstRunDifferencesView::updateTicks() {
    const auto& report = model_.report();
    if (!report) return;
    for (const auto& tool : report->missingTools) {
        if (auto* toggle = static_cast<QCheckBox*>(tools_->row(tool.id()))) {
            const QSignalBlocker quiet(toggle);
            toggle->setChecked(model_.selectedTools().contains(tool.id()));
        }
    }
    for (const auto& area : report->settings) {
        if (auto* section = static_cast<AreaSection*>(settings_->row(area.id()))) section->updateTicks(area);
    }
}

void FirstRunDifferencesView::updateTab() {
    const Tab tab = model_.firstRun().tab();
    tabs_.at(tab)->setChecked(true);
    lists_->setCurrentIndex(static_cast<int>(tab));
}

void FirstRunDifferencesView::updateBring() {
    const bool busy = model_.firstRun().isBringingItOver();
    bring_->setBusy(busy);
    bring_->setEnabled(!busy);
}

}  // namespace quillmere

#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/Core/Model/SidebarSection.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <QColor>
#include <QPalette>
#include <QPushButton>
#include <QWidget>

#include <map>
#include <optional>
#include <string>

class QAction;
class QButtonGroup;
class QComboBox;
class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace quillmere {

class AppModel;
class ErrorBanner;

// One row of the sidebar: the section's icon and title, and its count badge
// (none for 0). A real, checkable button named "sidebar:" + the section.
class SidebarRow final : public QPushButton {
    Q_OBJECT

public:
    SidebarRow(SidebarSection section, QWidget* parent);
    SidebarSection section() const { return section_; }
    void setBadge(int count);
    int badge() const { return badge_; }
    // The badge as shown: empty for 0.
    QString badgeText() const;

    static QString title(SidebarSection section);
    // The count badge's capsule and digits on the palette around it.
    struct BadgeLook {
        QColor fill;
        QColor text;
    };
    static BadgeLook badgeLook(const QPalette& around);
    static const char* symbol(SidebarSection section);

private:
    SidebarSection section_;
    int badge_ = 0;
    QLabel* badgeLabel_ = nullptr;
};

// The window's content once the first run is done: the sidebar of the six
// sections with their badges, the detail pane (error banner, format notice,
// the section's page) and the toolbar with the Mac to compare with and the
// compare button. Everything follows the model's fields in place.
class MainWindow final : public QWidget {
    Q_OBJECT

public:
    explicit MainWindow(AppModel& model, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The count shown on a section's row.
    static int badge(const AppModel& model, SidebarSection section);
    // The banner shown when the two Macs run different inventory formats.
    static std::optional<std::string> formatNotice(const std::optional<MachineInventory>& local,
                                                   const std::optional<MachineInventory>& remote);

    SidebarRow* row(SidebarSection section) const;
    QWidget* currentPage() const { return page_; }
    QComboBox* peerPicker() const { return picker_; }
    ErrorBanner* errorBanner() const { return errorBanner_; }
    ErrorBanner* formatBanner() const { return formatBanner_; }

private:
    void updateBadges();
    void updateErrorBanner();
    void updateFormatBanner();
    void updatePicker();
    void updateRefreshButton();
    void showSection(SidebarSection section);

    AppModel& model_;
    std::map<SidebarSection, SidebarRow*> rows_;
    QButtonGroup* sidebarGroup_ = nullptr;
    QVBoxLayout* detail_ = nullptr;
    ErrorBanner* errorBanner_ = nullptr;
    ErrorBanner* formatBanner_ = nullptr;
    QWidget* page_ = nullptr;
    std::optional<SidebarSection> shownSection_;
    QLabel* pickerLabel_ = nullptr;
    QAction* pickerLabelAction_ = nullptr;
    QAction* pickerAction_ = nullptr;
    QComboBox* picker_ = nullptr;
    bool fillingPicker_ = false;
    bool pickerLive_ = false;
    bool pickerArming_ = false;
    QPushButton* refreshButton_ = nullptr;
    QProgressBar* refreshSpinner_ = nullptr;
    Subscriptions modelChanges_;
    Subscriptions jobChanges_;
};

}  // namespace quillmere

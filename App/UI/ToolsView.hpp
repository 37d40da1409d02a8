#pragma once

#include "App/Core/Fields/Observable.hpp"
#include "App/UI/ComparisonPage.hpp"
#include "SyncCore/Setup/Inventory/BrewfileEntry.hpp"
#include "SyncCore/Setup/Inventory/MachineInventory.hpp"

#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <vector>

class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;

namespace quillmere {

class AppModel;
class BusyButton;
class KeyedRows;
class LineLimitedLabel;

// The Terminal Tools page: whether this Mac has the command line tools and
// Homebrew (with a way to start Homebrew's installer), the other Mac's
// Homebrew entries this Mac lacks, grouped by kind and ticked for one install
// run, and that run's output.
class ToolsView final : public ComparisonPage {
public:
    // "Repositories (taps)", "Command-line tools (formulae)" …
    static std::string sectionTitle(BrewfileEntry::Kind kind);
    // Whether the entry's line is just the plain form `kind "name"`, so the
    // name alone says it all.
    static bool isPlainLine(const BrewfileEntry& entry);
    // What went wrong with Homebrew while this Mac's inventory was captured
    // (a command that failed or ran out of time), in the order met.
    static std::vector<std::string> homebrewProblems(const MachineInventory& local);
    // The missing entries of one kind, in the report's order.
    static std::vector<BrewfileEntry> entries(const std::vector<BrewfileEntry>& missing, BrewfileEntry::Kind kind);

    explicit ToolsView(AppModel& model, QWidget* parent = nullptr);
    ~ToolsView() override;

    QLabel* commandLineToolsDetail() const { return cltDetail_; }
    QLabel* homebrewDetail() const { return brewDetail_; }
    LineLimitedLabel* homebrewProblems() const { return brewProblems_; }
    QPushButton* installHomebrewButton() const { return installHomebrew_; }
    QPushButton* checkAgainButton() const { return checkAgain_; }
    QWidget* nothingMissing() const { return nothingMissing_; }
    QLabel* nothingMissingText() const { return nothingMissingText_; }
    // Sections keyed by the kind's raw text.
    const KeyedRows& sections() const { return *sections_; }
    BusyButton* installButton() const { return install_; }
    QPlainTextEdit* log() const { return log_; }

private:
    void refresh();
    void updateFoundations();
    void updateSections();
    void updateInstall();
    void updateLog();

    AppModel& model_;
    QSplitter* page_ = nullptr;
    QLabel* cltIcon_ = nullptr;
    QLabel* cltDetail_ = nullptr;
    QLabel* brewIcon_ = nullptr;
    QLabel* brewDetail_ = nullptr;
    QWidget* brewProblemsRow_ = nullptr;
    LineLimitedLabel* brewProblems_ = nullptr;
    QPushButton* installHomebrew_ = nullptr;
    QPushButton* checkAgain_ = nullptr;
    QWidget* nothingMissing_ = nullptr;
    QLabel* nothingMissingText_ = nullptr;
    std::unique_ptr<KeyedRows> sections_;
    BusyButton* install_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
    std::string shownLog_;  // the model's log as the pane holds it
    Subscriptions modelChanges_;
};

}  // namespace quillmere

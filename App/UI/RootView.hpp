#pragma once

#include "App/Core/Fields/Observable.hpp"

#include <QWidget>

class QVBoxLayout;

namespace quillmere {

class AppModel;

// The window's content: the first-run flow until the first run is done, the
// main window's pages from then on. Finishing or skipping the first run swaps
// them at once, in the open window.
class RootView final : public QWidget {
    Q_OBJECT

public:
    explicit RootView(AppModel& model, QWidget* parent = nullptr);
    ~RootView() override;

    QWidget* content() const { return content_; }
    bool showsMainWindow() const { return showsMain_; }

private:
    void update();

    AppModel& model_;
    QVBoxLayout* layout_ = nullptr;
    QWidget* content_ = nullptr;
    bool showsMain_ = false;
    Subscription firstRunChanges_;
};

}  // namespace quillmere

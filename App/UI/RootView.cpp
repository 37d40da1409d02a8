#include "App/UI/RootView.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/Core/FirstRun/FirstRunModel.hpp"
#include "App/UI/MainWindow.hpp"
#include "App/UI/Pages.hpp"

#include <QVBoxLayout>

namespace quillmere {

RootView::RootView(AppModel& model, QWidget* parent) : QWidget(parent), model_(model) {
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    firstRunChanges_ = model_.firstRun().done.observe([this] { update(); });
    update();
}

RootView::~RootView() { firstRunChanges_.cancel(); }

void RootView::update() {
    const bool main = model_.firstRun().done();
    if (content_ && main == showsMain_) return;
    showsMain_ = main;
    QWidget* next = main ? static_cast<QWidget*>(new MainWindow(model_, this)) : Pages::makeFirstRun(model_, this);
    if (content_) {
        delete layout_->replaceWidget(content_, next);  // the old item is ours to free
        // The press that ended the first run may come from inside the flow.
        content_->hide();
        content_->deleteLater();
    } else {
        layout_->addWidget(next);
    }
    content_ = next;
    content_->show();
}

}  // namespace quillmere

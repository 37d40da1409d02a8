/*
 * Keeps a page's faces in one stack whose first entry is the placeholder, so that one shows until
 * showFace is given a face that is ready.
 */
#include "App/UI/ComparisonPage.hpp"

#include "App/UI/NeedsPeerView.hpp"

#include <QStackedWidget>
#include <QVBoxLayout>

namespace quillmere {

ComparisonPage::ComparisonPage(AppModel& model, QWidget* parent) : QWidget(parent) {
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    faces_ = new QStackedWidget(this);
    outer->addWidget(faces_);
    needsPeer_ = new NeedsPeerView(model, faces_);
    faces_->addWidget(needsPeer_);
}

void ComparisonPage::addFace(QWidget* face) { faces_->addWidget(face); }

void ComparisonPage::showFace(QWidget* face, bool ready) {
    // A ready face must already be in the stack.
    faces_->setCurrentWidget(ready ? face : static_cast<QWidget*>(needsPeer_));
}

}  // namespace quillmere

/*
 * Shows a centred placeholder with an icon, a title, an explanation and one button, in two states:
 * no Mac paired, or paired but not compared. present() writes the texts and records the state, and
 * the click handler reads that state to choose its action. The constructor taking a model builds
 * on the one taking actions, then follows the model's list of peers.
 */
#include "App/UI/NeedsPeerView.hpp"

#include "App/Core/Model/AppModel.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace quillmere {

NeedsPeerView::NeedsPeerView(Actions actions, QWidget* parent) : QWidget(parent), actions_(std::move(actions)) {
    auto* column = new QVBoxLayout(this);
    // This stretch and the equal one at the end keep the content vertically centred.
    column->addStretch(1);

    auto* icon = new QLabel(this);
    Colours::paintIcon(icon, "macbook.and.iphone", Colours::Tint::primary, 48);
    icon->setAlignment(Qt::AlignCenter);
    column->addWidget(icon);

    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    title_->setAlignment(Qt::AlignCenter);
    QFont large = title_->font();
    large.setPointSizeF(large.pointSizeF() * 1.5);
    large.setBold(true);
    title_->setFont(large);
    column->addWidget(title_);

    description_ = new QLabel(this);
    description_->setTextFormat(Qt::PlainText);
    description_->setAlignment(Qt::AlignCenter);
    description_->setWordWrap(true);
    description_->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(description_);

    button_ = new QPushButton(this);
    column->addWidget(button_, 0, Qt::AlignHCenter);
    column->addStretch(1);

    // Connected once for both states: paired_ is read at the time of the click, so a change of
    // state needs no new connection. An empty action does nothing.
    QObject::connect(button_, &QPushButton::clicked, this, [this] {
        // Copied first: going to the Overview replaces the page holding this view.
        auto action = paired_ ? actions_.compareAgain : actions_.goToOverview;
        if (action) action();
    });
    // Calls present() directly because setPaired() skips an unchanged state and could leave the
    // texts blank.
    present(false);
}

// Both actions and the observer hold the model by reference, so it has to outlive the view.
NeedsPeerView::NeedsPeerView(AppModel& model, QWidget* parent)
    : NeedsPeerView(Actions{[&model] { model.section = SidebarSection::overview; }, [&model] { model.refresh(); }},
                    parent) {
    setPaired(!model.peers().empty());
    peers_ = model.peers.observe([this, &model] { setPaired(!model.peers().empty()); });
}

void NeedsPeerView::setPaired(bool paired) {
    // A notice that leaves the answer unchanged, such as a second Mac joining the first, does not
    // touch the texts.
    if (paired != paired_) present(paired);
}

void NeedsPeerView::present(bool paired) {
    paired_ = paired;
    if (paired) {
        title_->setText(QStringLiteral("Not compared yet"));
        description_->setText(QStringLiteral(
            "Couldn't read the other Mac. Make sure Quillmere is running there, then compare again."));
        button_->setText(QStringLiteral("Compare Again"));
    } else {
        title_->setText(QStringLiteral("No Mac paired yet"));
        description_->setText(
            QStringLiteral("Pair with your other Mac on the Overview page to see what this Mac is missing."));
        button_->setText(QStringLiteral("Go to Overview"));
    }
}

QString NeedsPeerView::title() const { return title_->text(); }
QString NeedsPeerView::description() const { return description_->text(); }

}  // namespace quillmere

/*
 * Draws one progress report as a row of spinner, bar, icon and text, all created once and then
 * shown or hidden as needed. The constructor lays them out and ends by calling setProgress, which
 * later reports go through as well. There, work under way gets the spinner or, when a fraction is
 * known, the bar, while the two outcomes get the icon.
 */
#include "App/UI/Widgets/ProgressLine.hpp"

#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

#include <algorithm>
#include <cmath>

namespace quillmere {

ProgressLine::ProgressLine(const RowProgress& progress, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);

    spinner_ = new QProgressBar(this);
    // A range of 0 to 0 makes Qt show a busy indicator instead of a share done.
    spinner_->setRange(0, 0);
    spinner_->setTextVisible(false);
    spinner_->setFixedSize(16, 8);
    row->addWidget(spinner_, 0, Qt::AlignVCenter);

    bar_ = new QProgressBar(this);
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedSize(160, 8);
    row->addWidget(bar_, 0, Qt::AlignVCenter);

    icon_ = new QLabel(this);
    row->addWidget(icon_, 0, Qt::AlignVCenter);

    text_ = new QLabel(this);
    text_->setTextFormat(Qt::PlainText);
    text_->setWordWrap(true);
    QFont caption = text_->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    text_->setFont(caption);
    row->addWidget(text_, 1, Qt::AlignVCenter);

    setProgress(progress);
}

void ProgressLine::setProgress(const RowProgress& progress) {
    // A report equal to the last one is skipped. On the first call progress_ still holds its
    // default, which the report might equal, so drawn_ makes sure that call draws.
    if (drawn_ && progress == progress_) return;
    drawn_ = true;
    progress_ = progress;
    const bool working = progress.kind == RowProgress::Kind::working;
    spinner_->setVisible(working && !progress.fraction);
    bar_->setVisible(working && progress.fraction.has_value());
    if (working && progress.fraction) {
        // The bar counts in thousandths: 0.42 sets it to 420, and a share of 1.2 is clamped to 1.0
        // and sets 1000.
        const double share = std::clamp(*progress.fraction, 0.0, 1.0);
        bar_->setValue(static_cast<int>(std::lround(share * 1000)));
    }
    icon_->setVisible(!working);
    text_->setText(QString::fromStdString(progress.text));
    switch (progress.kind) {
        case RowProgress::Kind::working:
            Colours::paintText(text_, Colours::Tint::secondary);
            text_->setTextInteractionFlags(Qt::NoTextInteraction);
            break;
        case RowProgress::Kind::done:
            Colours::paintIcon(icon_, "checkmark.circle.fill", Colours::Tint::green, 12);
            Colours::paintText(text_, Colours::Tint::green);
            text_->setTextInteractionFlags(Qt::NoTextInteraction);
            break;
        case RowProgress::Kind::failed:
            Colours::paintIcon(icon_, "xmark.octagon.fill", Colours::Tint::red, 12);
            Colours::paintText(text_, Colours::Tint::red);
            // The error can be copied.
            text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
            break;
    }
    // Set last, so that the accessible name is taken from the text just shown.
    setAccessibleName(text());
}

QString ProgressLine::text() const { return text_->text(); }

}  // namespace quillmere

/*
 * Builds a tinted strip with icon, message and Dismiss button in one row, aligned to the top so
 * that they stay level with the first line of a message that wraps. Text and action can both be
 * replaced while the banner stands.
 */
#include "App/UI/ErrorBanner.hpp"

#include "App/UI/Widgets/AppIcons.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>

namespace quillmere {

namespace {
const QColor bannerOrange(255, 149, 0);
}

ErrorBanner::ErrorBanner(const std::string& text, std::function<void()> dismiss, QWidget* parent)
    : QFrame(parent), dismiss_(std::move(dismiss)) {
    QColor fill = bannerOrange;
    fill.setAlphaF(0.12f);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, fill);
    setPalette(palette);
    // A plain child widget doesn't paint its Window colour by itself; without this the tint
    // wouldn't show.
    setAutoFillBackground(true);

    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(10, 10, 10, 10);
    row->setAlignment(Qt::AlignTop);

    auto* icon = new QLabel(this);
    Colours::paintIcon(icon, "exclamationmark.triangle.fill", Colours::Tint::orange, 16);
    icon->setAlignment(Qt::AlignTop);
    row->addWidget(icon, 0, Qt::AlignTop);

    label_ = new QLabel(this);
    label_->setTextFormat(Qt::PlainText);  // error texts quote what peers and files said
    label_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label_->setWordWrap(true);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    row->addWidget(label_, 1, Qt::AlignTop);

    dismissButton_ = new QPushButton(QStringLiteral("Dismiss"), this);
    dismissButton_->setFlat(true);
    row->addWidget(dismissButton_, 0, Qt::AlignTop);
    QObject::connect(dismissButton_, &QPushButton::clicked, this, [this] {
        // The action may delete this banner (it clears the error it shows).
        auto action = dismiss_;
        // The copy keeps the function and its captures alive while it runs, even if dismiss_ goes
        // with the banner. An empty function is skipped.
        if (action) action();
    });

    setText(text);
}

void ErrorBanner::setText(const std::string& text) {
    const QString shown = QString::fromStdString(text);
    // A repeat of the same error leaves the label, and any selection in it, as it was.
    if (label_->text() != shown) label_->setText(shown);
}

QString ErrorBanner::text() const { return label_->text(); }

void ErrorBanner::setDismiss(std::function<void()> dismiss) { dismiss_ = std::move(dismiss); }

}  // namespace quillmere

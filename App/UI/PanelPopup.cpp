#include "App/UI/PanelPopup.hpp"

#include "App/UI/AppStyle.hpp"

#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace quillmere {

PanelPopup::PanelPopup(QWidget* parent) : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("menu.panel"));
    setAttribute(Qt::WA_DeleteOnClose, false);
    auto* layout = new QVBoxLayout(this);
    // Room for the edge (1) on every side and the shading below and right.
    layout->setContentsMargins(1, 1, 1 + lift, 1 + lift);
    layout->setSpacing(0);
}

void PanelPopup::setContent(QWidget* content) {
    if (content_) delete content_;
    content_ = content;
    content_->setParent(this);
    layout()->addWidget(content_);
    adjustSize();
}

void PanelPopup::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QPalette& colours = palette();
    const QRect body = rect().adjusted(0, 0, -lift, -lift);
    // The shading: the shadow colour fading out over a few pixels, offset
    // down and right like light from above.
    QColor shade = colours.color(QPalette::Shadow);
    for (int i = lift; i >= 1; --i) {
        shade.setAlpha(30 + 25 * (lift - i));
        painter.fillRect(body.translated(i, i), shade);
    }
    painter.fillRect(body, colours.color(QPalette::Window));
    painter.setPen(AppStyle::edge(colours));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(body.adjusted(0, 0, -1, -1));
}

QPoint PanelPopup::placement(QSize size, QRect anchor, const QList<QRect>& avoid, QRect screen) {
    QRect panel(QPoint(anchor.left(), anchor.bottom() + 1), size);
    // Lower until nothing to keep clear is covered.
    for (bool moved = true; moved;) {
        moved = false;
        for (const QRect& keep : avoid) {
            if (keep.isValid() && panel.intersects(keep)) {
                panel.moveTop(keep.bottom() + 1);
                moved = true;
            }
        }
    }
    if (screen.isValid()) {
        panel.moveLeft(std::clamp(panel.left(), screen.left(), std::max(screen.left(), screen.right() - size.width() + 1)));
        // A tray at the bottom of the screen: the panel opens above it.
        if (panel.bottom() > screen.bottom()) panel.moveBottom(anchor.top() - 1);
        panel.moveTop(std::clamp(panel.top(), screen.top(), std::max(screen.top(), screen.bottom() - size.height() + 1)));
    }
    return panel.topLeft();
}

}  // namespace quillmere

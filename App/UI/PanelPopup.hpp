#pragma once

#include <QFrame>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace quillmere {

// The frame the menu-bar panel opens in: a popup window (it closes on a click
// elsewhere) with its own background, a visible edge and a raised shading, so
// it reads as a layer of its own over whatever is behind it. Where the
// platform draws shadows under popups it gets one as well.
class PanelPopup final : public QFrame {
    Q_OBJECT

public:
    explicit PanelPopup(QWidget* parent = nullptr);

    // Puts `content` in the frame.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }

    // Where a panel of `size` goes for an `anchor` (the tray icon or the menu
    // title it was opened from, in global coordinates): just below it, lower
    // still when that would cover one of the `avoid` rectangles (the window's
    // toolbar controls), above it when there is no room below, and always
    // inside `screen` (when valid).
    static QPoint placement(QSize size, QRect anchor, const QList<QRect>& avoid, QRect screen);

    // The width of the raised shading along the lower and right edges.
    static constexpr int lift = 3;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* content_ = nullptr;
};

}  // namespace quillmere

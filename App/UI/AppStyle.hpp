#pragma once

#include <QPalette>
#include <QProxyStyle>

// The app's look: the platform's style with the edges users need to see kept
// visible (an unticked check box, a text field) and its palette's quiet text
// made readable, in the light and the dark look alike.
namespace quillmere {

class AppStyle final : public QProxyStyle {
    Q_OBJECT

public:
    // Over `base` (null: the application's default style, Fusion where the
    // platform has no better).
    explicit AppStyle(QStyle* base = nullptr);

    void polish(QPalette& palette) override;
    using QProxyStyle::polish;
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget = nullptr) const override;

    // Installs the style on the application (keeping its current base style
    // when that is already this one's), and `palette`, made legible, when given.
    static void install(const QPalette* palette = nullptr);
    // The colour the edge of a control takes on the palette.
    static QColor edge(const QPalette& palette);

    // Whether the widget is a segment of a segmented control (a tab picker):
    // a checkable push button, not flat, in an exclusive group. The base
    // style marks the checked one by a shade barely apart from the others;
    // here it is filled with the accent colour.
    static bool isSegment(const QWidget* widget);
    // The colours of a segment on the palette: the others' fill stands at
    // least 3:1 off the chosen one's, and each title reads on its own fill.
    struct SegmentLook {
        QColor fill;
        QColor text;
        QColor chosenFill;
        QColor chosenText;
        QColor edge;
    };
    static SegmentLook segmentLook(const QPalette& palette);
};

}  // namespace quillmere

/*
 * Gives the app a light or dark palette, covers the primary screen with a plain window, then
 * centres the main window, looking for it on a timer until it shows up. Arranging, the window
 * search and the public accessor share one static slot that holds the current backdrop. The slot
 * is filled before the search starts, and all of it runs on the GUI thread.
 */
#include "App/UI/UITestDemoArrangement.hpp"

#include "App/UI/AppStyle.hpp"
#include "App/UI/Widgets/Colours.hpp"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QStyleFactory>
#include <QTimer>

#include <memory>

namespace quillmere::UITestDemoWorld {

namespace {

// Kept for the life of the app, so the backdrop stays behind it until it quits.
QPointer<QWidget>& backdropSlot() {
    // A QPointer turns null by itself once its widget is deleted, so readers of the slot get null
    // rather than a dangling pointer.
    static QPointer<QWidget> slot;
    return slot;
}

// The main window: visible, a plain window rather than a panel, popup or tool,
// and with a title bar. The backdrop, being frameless, never qualifies.
QWidget* mainWindowCandidate() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->isWindow()) continue;
        if (widget == backdropSlot().data()) continue;
        // windowType() masks off the hint bits, and Dialog, Popup and Tool contain the Window bit,
        // so only an exact comparison tells them apart.
        const Qt::WindowType type = widget->windowType();
        if (type != Qt::Window) continue;
        if (widget->windowFlags().testFlag(Qt::FramelessWindowHint)) continue;
        return widget;
    }
    return nullptr;
}

// Sizes the content first, then centres the whole frame, because move() positions the frame's
// corner, title bar included. With a 28 pixel title bar and no side borders the frame is 1040 ×
// 708, and on a 1920 × 1080 screen at the origin it lands at (440, 186). Without a screen the
// window is resized but not moved.
void place(QWidget* window) {
    window->resize(windowContentWidth, windowContentHeight);
    QScreen* screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->geometry().center());
    window->move(frame.topLeft());
}

// Tries now and after each wait, `placementTries` times in all; then gives up
// and leaves the window as the app opened it.
void placeMainWindow(std::shared_ptr<int> triesLeft) {
    if (QWidget* window = mainWindowCandidate()) {
        place(window);
        return;
    }
    // The count is shared with the timer's lambda, so it carries over from one try to the next.
    // Starting at 40, the fortieth miss brings it to 0: 39 waits of 250 ms, about 9.75 seconds.
    if (--*triesLeft <= 0) return;
    QTimer::singleShot(placementWaitMilliseconds, qApp, [triesLeft] { placeMainWindow(triesLeft); });
}

}  // namespace

QColor backdropColor(bool dark) { return dark ? QColor(20, 32, 51) : QColor(238, 241, 245); }

QPalette palette(bool dark) {
    // The caller owns a style made by the factory. Its palette is returned by value, so the style
    // can go at once, and deleting null does nothing.
    QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"));
    QPalette result = fusion ? fusion->standardPalette() : QPalette();
    delete fusion;
    if (!dark) return Colours::legible(result);
    const QColor window(37, 40, 46);
    const QColor base(28, 30, 35);
    const QColor text(228, 230, 235);
    const QColor disabledText(120, 124, 132);
    const QColor highlight(10, 132, 255);
    result.setColor(QPalette::Window, window);
    result.setColor(QPalette::WindowText, text);
    result.setColor(QPalette::Base, base);
    result.setColor(QPalette::AlternateBase, window);
    result.setColor(QPalette::ToolTipBase, base);
    result.setColor(QPalette::ToolTipText, text);
    result.setColor(QPalette::PlaceholderText, disabledText);
    result.setColor(QPalette::Text, text);
    result.setColor(QPalette::Button, window);
    result.setColor(QPalette::ButtonText, text);
    result.setColor(QPalette::BrightText, QColor(255, 69, 58));
    result.setColor(QPalette::Link, highlight);
    result.setColor(QPalette::Highlight, highlight);
    result.setColor(QPalette::HighlightedText, Qt::white);
    result.setColor(QPalette::Light, window.lighter(130));
    result.setColor(QPalette::Midlight, window.lighter(115));
    result.setColor(QPalette::Mid, window.darker(120));
    result.setColor(QPalette::Dark, window.darker(150));
    result.setColor(QPalette::Shadow, Qt::black);
    // setColor without a group writes the active, inactive and disabled groups alike, so the
    // disabled text has to come after the calls above.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        result.setColor(QPalette::Disabled, role, disabledText);
    }
    // The placeholder colour is mixed from the window and its text, so both must be set by now.
    return Colours::legible(result);
}

void arrangeForScreenshots(bool dark) {
    const QPalette look = palette(dark);
    AppStyle::install(&look);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        auto* backdrop = new QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                                  Qt::WindowTransparentForInput | Qt::WindowStaysOnBottomHint);
        backdrop->setObjectName(QStringLiteral("demo.backdrop"));
        backdrop->setAttribute(Qt::WA_ShowWithoutActivating);
        backdrop->setAutoFillBackground(true);
        QPalette fill = backdrop->palette();
        fill.setColor(QPalette::Window, backdropColor(dark));
        backdrop->setPalette(fill);
        backdrop->setGeometry(screen->geometry());
        backdrop->show();
        backdrop->lower();
        // The new backdrop is already showing, so the change leaves no gap. Until the event loop
        // deletes the earlier one, its frameless flag keeps it out of the main window search.
        if (QWidget* earlier = backdropSlot().data()) earlier->deleteLater();
        backdropSlot() = backdrop;
        // Everything else of the app stays in front of it.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget != backdrop && widget->isVisible()) widget->raise();
        }
    }

    placeMainWindow(std::make_shared<int>(placementTries));
}

QWidget* backdrop() { return backdropSlot().data(); }

}  // namespace quillmere::UITestDemoWorld

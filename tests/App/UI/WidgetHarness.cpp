/*
 * Helpers that let widget tests act and look as a person would. Widgets are found by object name
 * or button text, then clicked or typed into once pending layouts have settled. Their drawing is
 * judged by pixels, font metrics and geometry. Because no event loop runs in these tests,
 * processUntil() and driveUntil() turn it by hand until a condition holds or time runs out.
 * Everything here touches widgets and so belongs on the GUI thread.
 */
#include "tests/App/UI/WidgetHarness.hpp"

#include "App/Core/Services/MainExecutor.hpp"
#include "App/UI/AppAssembly.hpp"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QDeadlineTimer>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QImage>
#include <QPixmap>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace quillmere::testkit {

namespace {

QWidget* searchBelow(QWidget* root, const QString& objectName) {
    // findChild() looks only below the root, so the root's own name is checked first.
    if (root->objectName() == objectName) return root;
    return root->findChild<QWidget*>(objectName, Qt::FindChildrenRecursively);
}

// The runs of pixel rows of `widget`, as drawn, that hold any ink: one per
// line of text drawn whole, more or fewer when a line is sliced or lost.
struct InkRows {
    int first = 0;
    int last = 0;
};

// Ink is any pixel whose grey differs from the top right corner's by more than 40, which passes
// over faint smoothing at the edges of letters. That corner must therefore be free of text, and
// the widget must have some width and height. Ink on rows 3 to 12 and 20 to 29 gives two runs, {3,
// 12} and {20, 29}.
std::vector<InkRows> inkRows(QWidget* widget) {
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QRgb background = image.pixel(image.width() - 1, 0);
    const auto inked = [&](int y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            if (std::abs(qGray(p) - qGray(background)) > 40) return true;
        }
        return false;
    };
    std::vector<InkRows> rows;
    for (int y = 0; y < image.height(); ++y) {
        if (!inked(y)) continue;
        if (!rows.empty() && rows.back().last == y - 1) {
            rows.back().last = y;
        } else {
            rows.push_back({y, y});
        }
    }
    return rows;
}

QLabel* visibleTipLabel() {
    for (QWidget* top : QApplication::topLevelWidgets()) {
        // Qt's tooltip class is private, so it can only be recognised by its class name.
        if (top->inherits("QTipLabel") && top->isVisible()) return qobject_cast<QLabel*>(top);
    }
    return nullptr;
}

}  // namespace

QWidget* findWidget(const QString& objectName, QWidget* root) {
    if (root) return searchBelow(root, objectName);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QWidget* found = searchBelow(top, objectName)) return found;
    }
    return nullptr;
}

// Line i must keep its ink between i and i + 1 line spacings: with a spacing of 17, the second
// line has rows 17 to 33. The text needs tall letters in each line, since a line of nothing but
// "i" could leave a blank row under the dot and count as two. At least one line must be expected.
void expectWholeLinesDrawn(QWidget* label, int lines) {
    const int lineSpacing = label->fontMetrics().lineSpacing();
    EXPECT_EQ(label->height(), lines * lineSpacing) << "the box holds exactly its lines";
    const std::vector<InkRows> drawn = inkRows(label);
    // Stops here on a mismatch, because the checks below pair run i with line i. It ends only this
    // helper; the calling test goes on.
    ASSERT_EQ(drawn.size(), static_cast<std::size_t>(lines)) << "lines drawn, none sliced";
    EXPECT_GT(drawn.front().first, 0) << "the first line's top is drawn";
    for (std::size_t i = 0; i < drawn.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_LE(drawn[i].last - drawn[i].first + 1, lineSpacing);
        EXPECT_GE(drawn[i].first, static_cast<int>(i) * lineSpacing) << "each line in its own band";
        EXPECT_LT(drawn[i].last, static_cast<int>(i + 1) * lineSpacing);
    }
}

// Names a widget for a failure message by class, object name and text, such as: QLabel status
// "Ready". Only the first 40 characters of a label are quoted.
QString nameOf(const QWidget* widget) {
    QString name = widget->objectName();
    if (auto* label = qobject_cast<const QLabel*>(widget); label && !label->text().isEmpty()) name += " \"" + label->text().left(40) + "\"";
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) name += " [" + button->text() + "]";
    return QString::fromLatin1(widget->metaObject()->className()) + " " + name;
}

bool overlaps(const QWidget* a, const QWidget* b) {
    // Global coordinates let widgets with different parents be compared. Boxes that merely touch,
    // such as columns 0 to 9 and 10 to 19, don't overlap.
    return QRect(a->mapToGlobal(QPoint(0, 0)), a->size()).intersects(QRect(b->mapToGlobal(QPoint(0, 0)), b->size()));
}

bool fits(const QLabel* label) {
    const int margin = label->margin();
    // A label's margin lies inside its contents rectangle, so it is taken off as well.
    const QRect box = label->contentsRect().adjusted(margin, margin, -margin, -margin);
    if (label->text().isEmpty()) {
        const QPixmap picture = label->pixmap();
        if (picture.isNull()) return true;
        // A picture of 64 by 64 pixels at a ratio of 2 takes only 32 by 32 in the layout.
        const QSize size = picture.deviceIndependentSize().toSize();
        return size.width() <= box.width() && size.height() <= box.height();
    }
    const QFontMetrics metrics(label->font());
    // Wrapped text is laid out at the box's width, so it usually grows too tall; it grows too wide
    // only when a single word is longer than the line.
    if (label->wordWrap()) {
        const QRect needed =
            metrics.boundingRect(box, Qt::TextWordWrap | int(label->alignment()), label->text());
        return needed.height() <= box.height() && needed.width() <= box.width();
    }
    const QSize needed = metrics.size(0, label->text());
    // Text ending in an ellipsis was already shortened to fit, so its width is let through, but
    // its height still counts.
    return needed.height() <= box.height() &&
           (needed.width() <= box.width() || label->text().endsWith(QChar(0x2026)));
}

namespace {

QString sizeText(QSize size) { return QStringLiteral("%1x%2").arg(size.width()).arg(size.height()); }

// Whether `widget` is what a list scrolls: it may reach past the list's visible part.
bool scrolls(const QWidget* widget) {
    const QWidget* parent = widget->parentWidget();
    // The chain is widget, viewport, scroll area. Both steps are checked, since another child of a
    // scroll area, such as a scroll bar, has no such freedom.
    const auto* list = parent ? qobject_cast<const QAbstractScrollArea*>(parent->parentWidget()) : nullptr;
    return list && list->viewport() == parent;
}

}  // namespace

// Looks for widgets that reach out of their parent, labels whose text or picture doesn't fit,
// buttons and line edits smaller than their size hint, and siblings that overlap. Each finding is
// one readable line, and an empty result means none was found.
std::vector<std::string> drawnShort(QWidget* root) {
    std::vector<std::string> faults;
    const auto fault = [&](const QWidget* widget, const QString& what) {
        faults.push_back((nameOf(widget) + ": " + what).toStdString());
    };
    std::vector<QWidget*> shown;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
        // isVisibleTo() also works while the root itself isn't on screen. Comparing windows leaves
        // out dialogs and popups that are children of the root but are placed on their own.
        if (widget->window() == root->window() && widget->isVisibleTo(root)) shown.push_back(widget);
    }
    for (QWidget* widget : shown) {
        const QRect placed = widget->geometry();
        if (!scrolls(widget) && !widget->parentWidget()->rect().contains(placed)) {
            fault(widget, QStringLiteral("stands out past its parent (%1 at %2,%3 in %4)")
                              .arg(sizeText(placed.size()))
                              .arg(placed.x())
                              .arg(placed.y())
                              .arg(sizeText(widget->parentWidget()->size())));
        }
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            if (!fits(label)) fault(widget, QStringLiteral("its text doesn't fit %1").arg(sizeText(placed.size())));
        }
        const bool button = qobject_cast<QAbstractButton*>(widget) != nullptr;
        if (button || qobject_cast<QLineEdit*>(widget)) {
            const QSize hint = widget->sizeHint();
            // A line edit is held only to its height, because long text scrolls sideways inside
            // it; a button must show its whole caption.
            if (placed.height() < hint.height() || (button && placed.width() < hint.width())) {
                fault(widget, QStringLiteral("%1 of the %2 it needs").arg(sizeText(placed.size()), sizeText(hint)));
            }
        }
    }
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            // Only siblings are compared: their geometry shares one coordinate system, and a child
            // naturally lies over its parent. Starting j after i reports each pair once.
            if (shown[i]->parentWidget() != shown[j]->parentWidget()) continue;
            if (shown[i]->geometry().intersects(shown[j]->geometry())) {
                fault(shown[i], QStringLiteral("overlaps ") + nameOf(shown[j]));
            }
        }
    }
    return faults;
}

std::optional<ShownTip> shownTip(QWidget* widget, QPoint at) {
    // A tip still fading out from an earlier ask is not this one.
    if (QLabel* earlier = visibleTipLabel()) earlier->close();
    QHelpEvent help(QEvent::ToolTip, at, widget->mapToGlobal(at));
    // Sending the event directly skips the hover delay, and the tip is there as soon as the call
    // returns, if the widget has one at this point.
    QApplication::sendEvent(widget, &help);
    QLabel* tip = visibleTipLabel();
    if (!tip) return std::nullopt;
    // The same choice a label makes for itself: automatic text counts as rich when it looks like
    // HTML.
    const bool rich =
        tip->textFormat() == Qt::RichText || (tip->textFormat() == Qt::AutoText && Qt::mightBeRichText(tip->text()));
    ShownTip shown;
    shown.text = tip->text();
    if (rich) {
        QTextDocument document;
        document.setHtml(tip->text());
        // Tests compare what is read, not the markup: "<b>On</b>" becomes "On".
        shown.text = document.toPlainText();
    }
    shown.geometry = tip->frameGeometry();
    shown.font = tip->font();
    shown.screen = tip->screen()->geometry();
    // Closed only after everything is copied out, since the label belongs to Qt and may be deleted
    // once closed.
    tip->close();
    return shown;
}

std::optional<QString> shownToolTip(QWidget* widget, QPoint at) {
    std::optional<ShownTip> tip = shownTip(widget, at);
    if (!tip) return std::nullopt;
    return tip->text;
}

// The text must match exactly, including an "&" that marks a shortcut key and a real ellipsis
// character instead of three dots. Hidden buttons are found too.
QAbstractButton* findButtonByText(const QString& text, QWidget* root) {
    auto search = [&](QWidget* from) -> QAbstractButton* {
        if (auto* self = qobject_cast<QAbstractButton*>(from); self && self->text() == text) return self;
        for (QAbstractButton* button : from->findChildren<QAbstractButton*>()) {
            if (button->text() == text) return button;
        }
        return nullptr;
    };
    if (root) return search(root);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QAbstractButton* found = search(top)) return found;
    }
    return nullptr;
}

QString textOf(const QWidget* widget) {
    if (!widget) return {};
    if (auto* label = qobject_cast<const QLabel*>(widget)) return label->text();
    if (auto* button = qobject_cast<const QAbstractButton*>(widget)) return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(widget)) return edit->text();
    if (auto* plain = qobject_cast<const QPlainTextEdit*>(widget)) return plain->toPlainText();
    if (auto* rich = qobject_cast<const QTextEdit*>(widget)) return rich->toPlainText();
    return widget->accessibleName();
}

std::string textOf(const QString& objectName, QWidget* root) {
    // A missing widget and an empty text both give "", so a test that must tell them apart has to
    // look the widget up itself.
    return textOf(findWidget(objectName, root)).toStdString();
}

// Pending layout requests place new rows first, so a click lands where the
// user would see the widget.
void settleLayouts() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // User input is held back, so that settling the layout doesn't itself set off a click or key
    // press.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

namespace {

// Where a user clicks: a tick box only takes clicks on its box and label,
// everything else anywhere inside.
QPoint clickPoint(QWidget* widget) {
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        // initFrom() fills in only what widgets have in common; the caption has to be added by
        // hand.
        option.text = box->text();
        // In a box stretched to 400 pixels with a short label, the widget's centre at 200 would
        // miss both the tick and the label.
        return box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
    }
    return widget->rect().center();
}

}  // namespace

// True means only that there was a widget to click, not that it reacted. The point is worked out
// after the layouts settle, as they may move or resize the widget.
bool click(QWidget* widget) {
    if (!widget) return false;
    settleLayouts();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, clickPoint(widget));
    return true;
}

bool click(const QString& objectName, QWidget* root) { return click(findWidget(objectName, root)); }

// Nothing here clears the field first, so the keys go in beside whatever text it already holds.
bool type(QWidget* widget, const QString& text) {
    if (!widget) return false;
    settleLayouts();
    widget->setFocus(Qt::OtherFocusReason);
    QTest::keyClicks(widget, text);
    return true;
}

bool type(const QString& objectName, const QString& text, QWidget* root) {
    return type(findWidget(objectName, root), text);
}

namespace {

// processEvents() outside a running event loop leaves deleteLater() undone;
// the tests have no running loop, so they deliver those deletions here.
void turnEventLoop(QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(flags);
    // Comes last, so a deleteLater() called by the handlers above is carried out in the same turn.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

// The condition is asked again only after events have been handled. A change made by another
// thread that posts nothing here goes unnoticed until some other event, or the guard, wakes the
// loop.
bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    turnEventLoop();
    while (!done()) {
        // One last look, since the final turn may have met the condition just as time ran out.
        if (deadline.hasExpired()) return done();
        // Wakes the wait below when the time is up even if no event comes.
        QTimer guard;
        guard.setSingleShot(true);
        // At least 1 ms, as the time may run out between the check above and this line.
        guard.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        turnEventLoop(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

// For apps whose main-thread tasks wait in a ManualMainExecutor until a test runs them. Each round
// runs the tasks first and then Qt's events, so what a task posts is handled before the condition
// is asked. The condition gets at least one look, even with a limit of zero.
bool driveUntil(ManualMainExecutor& main, const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    for (;;) {
        main.runPending();
        turnEventLoop();
        if (done()) return true;
        if (deadline.hasExpired()) return false;
        // Waits for the next task from a background thread, briefly, so Qt's
        // own events get their turn too.
        int waited = 0;
        // The predicate says no when first asked and yes from then on, which ends the wait early
        // instead of using up the limit.
        main.runUntil([&waited] { return waited++ > 0; }, std::chrono::milliseconds(10));
    }
}

// Assembles the app in UI test mode, already paired and past its first run, with its data under
// the given root. Discovery and the tray are off, and only the demo flag differs between callers.
// Launching is left to the caller.
std::unique_ptr<AssembledApp> assembleWorldApp(const std::filesystem::path& root, bool demo) {
    LaunchOptions options;
    options.uitest = true;
    options.uitestDemo = demo;
    options.uitestPaired = true;
    options.uitestSkipFirstRun = true;
    options.uitestRoot = root.string();
    AssemblyOptions assembly;
    assembly.discovery = false;
    assembly.useTray = false;
    return assembleApp(options, std::move(assembly));
}

}  // namespace quillmere::testkit

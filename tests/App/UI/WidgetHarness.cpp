#include "tests/App/UI/WidgetHarness.hpp"

#include "App/Core/Services/MainExecutor.hpp"
#include "App/UI/AppAssembly.hpp"

#include <QCheckBox>
#include <QDeadlineTimer>
#include <QStyle>
#include <QStyleOptionButton>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace quillmere::testkit {

namespace {

QWidget* searchBelow(QWidget* root, const QString& objectName) {
    if (root->objectName() == objectName) return root;
    return root->findChild<QWidget*>(objectName, Qt::FindChildrenRecursively);
}

}  // namespace

QWidget* findWidget(const QString& objectName, QWidget* root) {
    if (root) return searchBelow(root, objectName);
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (QWidget* found = searchBelow(top, objectName)) return found;
    }
    return nullptr;
}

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
    return textOf(findWidget(objectName, root)).toStdString();
}

namespace {

// Pending layout requests place new rows first, so a click lands where the
// user would see the widget.
void settleLayouts() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Where a user clicks: a tick box only takes clicks on its box and label,
// everything else anywhere inside.
QPoint clickPoint(QWidget* widget) {
    if (auto* box = qobject_cast<QCheckBox*>(widget)) {
        QStyleOptionButton option;
        option.initFrom(box);
        option.text = box->text();
        return box->style()->subElementRect(QStyle::SE_CheckBoxClickRect, &option, box).center();
    }
    return widget->rect().center();
}

}  // namespace

bool click(QWidget* widget) {
    if (!widget) return false;
    settleLayouts();
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, clickPoint(widget));
    return true;
}

bool click(const QString& objectName, QWidget* root) { return click(findWidget(objectName, root)); }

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
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

bool processUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    QDeadlineTimer deadline(limit);
    turnEventLoop();
    while (!done()) {
        if (deadline.hasExpired()) return done();
        // Wakes the wait below when the time is up even if no event comes.
        QTimer guard;
        guard.setSingleShot(true);
        guard.start(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())));
        turnEventLoop(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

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
        main.runUntil([&waited] { return waited++ > 0; }, std::chrono::milliseconds(10));
    }
}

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

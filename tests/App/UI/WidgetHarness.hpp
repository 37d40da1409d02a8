#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QLabel;

namespace quillmere {
class ManualMainExecutor;
struct AssembledApp;
}

namespace quillmere::testkit {

// Widgets are found the way a user's assistive tool finds them: by their
// accessibility identifier, which is the objectName.

// The widget named `objectName` below `root` (root included), or below every
// top-level window (dialogs, popups and sheets too) when `root` is null.
QWidget* findWidget(const QString& objectName, QWidget* root = nullptr);

template <class W>
W* find(const QString& objectName, QWidget* root = nullptr) {
    return qobject_cast<W*>(findWidget(objectName, root));
}

// A button below `root` (or any window) whose visible text is `text`.
QAbstractButton* findButtonByText(const QString& text, QWidget* root = nullptr);

// The text a user reads on the widget: a label's, a button's, a line edit's.
QString textOf(const QWidget* widget);
std::string textOf(const QString& objectName, QWidget* root = nullptr);

// Lets pending layout requests run, as the event loop would before painting.
void settleLayouts();

// Clicks the widget's middle with the left button, as a user would, once
// pending layouts are done (a disabled or hidden widget ignores it). Returns false when there is no such
// widget.
bool click(QWidget* widget);
bool click(const QString& objectName, QWidget* root = nullptr);

// Gives the widget focus and types `text` key by key.
bool type(QWidget* widget, const QString& text);
bool type(const QString& objectName, const QString& text, QWidget* root = nullptr);

// Expects `label` as drawn to show `lines` lines of text, each whole in its
// own band of the label's line spacing (none sliced at an edge or lost), the
// label exactly as tall as they are.
void expectWholeLinesDrawn(QWidget* label, int lines);

// ---- what is drawn whole ----

// The widget's class, name and the start of its text, to name it in a fault.
QString nameOf(const QWidget* widget);

// Whether the two widgets' boxes overlap on screen.
bool overlaps(const QWidget* a, const QWidget* b);

// Whether the label's whole text fits its box, wrapped when it wraps: all of
// its lines, each at its full height, within its width (a single line cut
// short may end in "…"); a picture label, whether its picture does.
bool fits(const QLabel* label);

// Everything shown below `root` that is drawn short of what it needs: a
// label whose text doesn't fit its box, a field or button lower or narrower
// than its size hint, a widget that stands out past its parent's edge (the
// parent cuts it off there), and two shown siblings that overlap. What
// scrolls inside a list may stand out past the list's visible part. One line
// per fault; empty when everything is whole.
std::vector<std::string> drawnShort(QWidget* root);

// A tooltip as shown: the text it draws (rich text read as a person sees it),
// where it lies, its font, and the screen it is on, in global coordinates.
struct ShownTip {
    QString text;
    QRect geometry;
    QFont font;
    QRect screen;
};

// Asks `widget` for its tooltip as hovering at `at` does and returns it as
// shown, or nothing when no tip shows. The tip is closed again.
std::optional<ShownTip> shownTip(QWidget* widget, QPoint at = QPoint(2, 2));

// Asks `widget` for its tooltip as hovering at `at` does and returns the text
// the tip draws (rich text read as a person sees it), or nothing when no tip
// shows. The tip is closed again.
std::optional<QString> shownToolTip(QWidget* widget, QPoint at = QPoint(2, 2));

// Runs Qt's event loop until `done` holds, waiting for events rather than
// spinning, at most `limit` of real time. Returns whether `done` holds.
bool processUntil(const std::function<bool()>& done,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

// Runs the model's manual executor and Qt's event loop in turn until `done`
// holds: tasks posted by background work and the widget updates they cause.
// Time on the executor's clock does not move. At most `limit` of real time.
bool driveUntil(ManualMainExecutor& main, const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// The app as the quillmere program assembles it, in the simulated world under
// `root` (the demo world when `demo`), paired with its virtual Mac and past
// the first run, without discovery or a tray. Not launched yet.
std::unique_ptr<AssembledApp> assembleWorldApp(const std::filesystem::path& root, bool demo);

}  // namespace quillmere::testkit

#pragma once

#include <QWidget>

class QStackedWidget;

namespace quillmere {

class AppModel;
class NeedsPeerView;

// The frame of the pages that show a comparison (Apps, Terminal Tools,
// Settings): one face at a time, the placeholder first, until the page has
// something to compare and shows a face of its own.
class ComparisonPage : public QWidget {
public:
    // The placeholder shown while there is nothing to compare.
    NeedsPeerView* needsPeer() const { return needsPeer_; }

protected:
    ComparisonPage(AppModel& model, QWidget* parent);

    // The stack of faces: the parent of a page's own faces.
    QStackedWidget* faces() const { return faces_; }
    // Adds a face after those already there.
    void addFace(QWidget* face);
    // Shows `face` when the page has something to compare, else the placeholder.
    void showFace(QWidget* face, bool ready = true);

private:
    QStackedWidget* faces_ = nullptr;
    NeedsPeerView* needsPeer_ = nullptr;
};

}  // namespace quillmere

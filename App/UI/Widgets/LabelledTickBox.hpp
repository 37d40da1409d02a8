#pragma once

#include <QCheckBox>

class QVBoxLayout;

namespace quillmere {

// A tick box whose label is a column of widgets beside the box (a name, and
// under it whatever says more about it) rather than one line of text. The
// parts look as plain labels beside a box would, and behave as the box's own
// label: a click on any of them ticks the box, a press on them shows the box
// pressed, and the box is read out by its accessible name (the caller sets
// it, usually to the first part's text). Clicks beside the label are not the
// box's.
class LabelledTickBox final : public QCheckBox {
    Q_OBJECT

public:
    explicit LabelledTickBox(QWidget* parent = nullptr);

    // Places `part` under the label's parts so far, as wide as it needs.
    void addToLabel(QWidget* part);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool hitButton(const QPoint& pos) const override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The box alone: what a tick box without text takes.
    QSize boxSize() const;
    // The label's place: after the box and the gap a row puts between a box and a label.
    void placeLabel();

    QVBoxLayout* label_ = nullptr;
};

}  // namespace quillmere

#pragma once

#include <QWidget>

class QBoxLayout;
class QLabel;
class QTimer;

namespace quillmere {

// A small spinner of fading spokes: a wait with no known end. Unlike a busy
// bar it never looks like a finished one, even in a still picture.
class WaitingIndicator final : public QWidget {
    Q_OBJECT

public:
    explicit WaitingIndicator(int diameter, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The spoke drawn brightest; moves on while the indicator is shown.
    int phase() const { return phase_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    int diameter_;
    int phase_ = 0;
    QTimer* turn_ = nullptr;
};

// Gives a word-wrapped label the narrowest width at which its text still takes
// as few lines as it does at `widest`, so the lines come out of even length
// and the last one never holds a single word. Call it again after the text or
// the font changes; the label is then best placed centred.
void balanceLines(QLabel* label, int widest);

// Puts `widget` into `column` at `index` (-1: at the end) with `stretch`,
// centred across the column at its own width, and gives it the height it
// needs at that width: a text narrower than the column wraps into more lines
// than the column's whole width would take, and a plain centred item got only
// the height of those fewer lines, so its last lines and what came below it
// were cut off.
void insertCentred(QBoxLayout* column, int index, QWidget* widget, int stretch = 0);
inline void addCentred(QBoxLayout* column, QWidget* widget, int stretch = 0) {
    insertCentred(column, -1, widget, stretch);
}

}  // namespace quillmere

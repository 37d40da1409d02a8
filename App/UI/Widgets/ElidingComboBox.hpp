#pragma once

#include <QComboBox>

namespace quillmere {

// A pop-up picker that, when its chosen entry is wider than the room it has,
// shows the entry cut short with "…" (the whole entry is in the tooltip and
// the open list), never clipped mid-letter.
class ElidingComboBox final : public QComboBox {
    Q_OBJECT

public:
    explicit ElidingComboBox(QWidget* parent = nullptr);

    // The entry as it is drawn now.
    QString shownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect textRect() const;
};

}  // namespace quillmere

#pragma once

#include <QLineEdit>

namespace quillmere {

// A field that filters what a page shows, with its prompt and a button that
// clears it. It keeps Return for itself: pressing Return while typing a
// filter only filters, where on the rest of the page Return presses the
// page's default action (which would otherwise act on rows the filter hides).
class SearchField final : public QLineEdit {
    Q_OBJECT

public:
    explicit SearchField(const QString& prompt, QWidget* parent = nullptr);

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace quillmere

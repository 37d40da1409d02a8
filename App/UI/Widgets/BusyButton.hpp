#pragma once

#include <QPushButton>

class QProgressBar;

namespace quillmere {

// A push button whose label becomes a small spinning indicator while the work
// it started goes on (the indicator takes the text's place; the button is
// disabled meanwhile by whoever owns it).
class BusyButton final : public QPushButton {
    Q_OBJECT

public:
    explicit BusyButton(QWidget* parent = nullptr);

    // The label shown while not busy.
    void setLabel(const QString& label);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QProgressBar* indicator() const { return indicator_; }

    // Makes Return (and Enter) anywhere in `scope` press this button while it
    // is shown and enabled: the default action of the page.
    void pressOnReturn(QWidget* scope);

private:
    void present();

    QString label_;
    bool busy_ = false;
    QProgressBar* indicator_ = nullptr;
};

}  // namespace quillmere

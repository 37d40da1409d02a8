#pragma once

#include <QPushButton>

class QProgressBar;

namespace quillmere {

// A push button whose label becomes a small spinning indicator while the work
// it started goes on (the indicator takes the text's place; the button is
// disabled meanwhile by whoever owns it).
class BusyButton final : public QPushButton {
public:
    explicit BusyButton(QWidget* parent = nullptr);

    // The label shown while not busy.
    void setLabel(const QString& label);
    void setBusy(bool busy);
    bool isBusy() const { return busy_; }
    QProgressBar* indicator() const { return indicator_; }

private:
    void present();

    QString label_;
    bool busy_ = false;
    QProgressBar* indicator_ = nullptr;
};

}  // namespace quillmere

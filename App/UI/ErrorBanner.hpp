#pragma once

#include <QFrame>

#include <functional>
#include <string>

class QLabel;
class QPushButton;

namespace quillmere {

// The orange warning strip above a page: a warning icon, the message (plain,
// selectable text) and a Dismiss button that runs `dismiss`.
class ErrorBanner final : public QFrame {
    Q_OBJECT

public:
    ErrorBanner(const std::string& text, std::function<void()> dismiss, QWidget* parent = nullptr);

    void setText(const std::string& text);
    QString text() const;
    void setDismiss(std::function<void()> dismiss);
    QPushButton* dismissButton() const { return dismissButton_; }

private:
    QLabel* label_ = nullptr;
    QPushButton* dismissButton_ = nullptr;
    std::function<void()> dismiss_;
};

}  // namespace quillmere

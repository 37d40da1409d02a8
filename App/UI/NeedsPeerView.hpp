#pragma once

#include "App/Core/Fields/Observable.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace quillmere {

class AppModel;

// The placeholder of the Apps, Terminal Tools and Settings pages while there
// is no comparison to show. With no Mac paired it sends the user to the
// Overview; with one paired it offers to compare again.
class NeedsPeerView final : public QWidget {
    Q_OBJECT

public:
    struct Actions {
        std::function<void()> goToOverview;
        std::function<void()> compareAgain;
    };

    explicit NeedsPeerView(Actions actions, QWidget* parent = nullptr);
    // Follows the model's paired Macs; its button goes to the Overview or
    // compares again.
    NeedsPeerView(AppModel& model, QWidget* parent = nullptr);

    // Whether any Mac is paired; the texts and the button follow.
    void setPaired(bool paired);
    bool isPaired() const { return paired_; }

    QString title() const;
    QString description() const;
    QPushButton* button() const { return button_; }

private:
    void present(bool paired);

    Actions actions_;
    bool paired_ = false;
    QLabel* title_ = nullptr;
    QLabel* description_ = nullptr;
    QPushButton* button_ = nullptr;
    Subscription peers_;
};

}  // namespace quillmere

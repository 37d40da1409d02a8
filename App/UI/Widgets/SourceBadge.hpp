#pragma once

#include "App/UI/Widgets/Colours.hpp"
#include "SyncCore/Setup/Inventory/AppSource.hpp"

#include <QColor>
#include <QLabel>

namespace quillmere {

// The small capsule that names where an app came from: "App Store" in blue,
// "Homebrew" in orange, "Download" in gray.
class SourceBadge final : public QLabel {
    Q_OBJECT

public:
    explicit SourceBadge(const AppSource& source, QWidget* parent = nullptr);

    void setSource(const AppSource& source);
    using QLabel::text;

    static QString text(const AppSource& source);
    static Colours::Tint tint(const AppSource& source);
    // The badge colour on a palette.
    static QColor colour(const AppSource& source, const QPalette& palette);

    // The capsule's fill, its edge and its text on a palette.
    struct Look {
        QColor fill;
        QColor edge;
        QColor text;
    };
    static Look look(Colours::Tint tint, const QPalette& palette);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Colours::Tint tint_ = Colours::Tint::gray;
};

}  // namespace quillmere

#pragma once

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
    static QColor colour(const AppSource& source);
};

}  // namespace quillmere

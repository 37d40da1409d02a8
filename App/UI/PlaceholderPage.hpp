#pragma once

#include <QWidget>

namespace quillmere {

// Stands in for a page that this build does not carry yet: the page's title
// and a line saying so. Replaced one for one by the page itself.
class PlaceholderPage final : public QWidget {
    Q_OBJECT

public:
    PlaceholderPage(const QString& title, QWidget* parent = nullptr);
};

}  // namespace quillmere

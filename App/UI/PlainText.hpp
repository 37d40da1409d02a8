#pragma once

#include <QLabel>
#include <QString>

#include <string>

namespace quillmere {

inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }

// A label whose text is shown as written: names, versions and log lines come
// from other Macs and files, and must never be read as rich text.
inline QLabel* plainLabel(QWidget* parent, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

}  // namespace quillmere

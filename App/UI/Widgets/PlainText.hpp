#pragma once

#include <QLabel>
#include <QString>

#include <string>
#include <string_view>

namespace quillmere {

inline QString fromStd(const std::string& text) { return QString::fromStdString(text); }
inline QString fromUtf8(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A label whose text is shown as written: names, versions and log lines come
// from other Macs and files, and must never be read as rich text.
inline QLabel* plainLabel(QWidget* parent, const QString& text = {}) {
    auto* label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// The text of a button, check box or other control with a mnemonic, shown as
// written: an area's, app's or Mac's name may hold "&", which Qt would
// otherwise drop and turn the next letter into a keyboard shortcut.
inline QString literalMnemonicText(QString text) {
    text.replace(QLatin1Char('&'), QLatin1String("&&"));
    return text;
}
inline QString literalMnemonicText(const std::string& text) { return literalMnemonicText(fromStd(text)); }

}  // namespace quillmere

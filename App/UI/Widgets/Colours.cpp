#include "App/UI/Widgets/Colours.hpp"

#include "App/UI/Widgets/AppIcons.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <string>

namespace quillmere::Colours {

namespace {

double channel(double value) {
    return value <= 0.04045 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

QColor mix(const QColor& a, const QColor& b, double share) {
    return QColor::fromRgbF(static_cast<float>(a.redF() * share + b.redF() * (1 - share)),
                            static_cast<float>(a.greenF() * share + b.greenF() * (1 - share)),
                            static_cast<float>(a.blueF() * share + b.blueF() * (1 - share)));
}

// The hues of the light and the dark look before they are made readable.
QColor hue(Tint tint, bool dark) {
    switch (tint) {
        case Tint::blue: return dark ? QColor(10, 132, 255) : QColor(0, 122, 255);
        case Tint::green: return dark ? QColor(48, 209, 88) : QColor(40, 167, 69);
        case Tint::orange: return dark ? QColor(255, 159, 10) : QColor(255, 149, 0);
        case Tint::red: return dark ? QColor(255, 69, 58) : QColor(255, 59, 48);
        case Tint::yellow: return dark ? QColor(255, 214, 10) : QColor(255, 204, 0);
        case Tint::gray: return dark ? QColor(152, 152, 157) : QColor(142, 142, 147);
        case Tint::primary:
        case Tint::secondary:
        case Tint::tertiary: break;
    }
    return dark ? Qt::white : Qt::black;
}

QColor wanted(Tint tint, const QPalette& palette) {
    const QColor ink = palette.color(QPalette::WindowText);
    const QColor paper = palette.color(QPalette::Window);
    switch (tint) {
        case Tint::primary: return ink;
        case Tint::secondary: return mix(ink, paper, 0.62);
        case Tint::tertiary: return mix(ink, paper, 0.5);
        default: return hue(tint, isDark(palette));
    }
}

// Secondary text stays a step above the floor, so the tertiary text below it
// still reads differently.
double textFloor(Tint tint) { return tint == Tint::secondary ? textContrast + 1.0 : textContrast; }

}  // namespace

double luminance(const QColor& colour) {
    const QColor rgb = colour.toRgb();
    return 0.2126 * channel(rgb.redF()) + 0.7152 * channel(rgb.greenF()) + 0.0722 * channel(rgb.blueF());
}

QColor over(const QColor& colour, const QColor& under) {
    if (colour.alpha() == 255) return colour;
    return mix(colour, under, colour.alphaF());
}

double contrast(const QColor& foreground, const QColor& background) {
    const QColor back = over(background, Qt::white);
    const double a = luminance(over(foreground, back));
    const double b = luminance(back);
    return (std::max(a, b) + 0.05) / (std::min(a, b) + 0.05);
}

bool isDark(const QPalette& palette) {
    return luminance(palette.color(QPalette::Window)) < luminance(palette.color(QPalette::WindowText));
}

QColor readable(const QColor& wanted, std::initializer_list<QColor> backgrounds, double ratio) {
    const auto worst = [&](const QColor& colour) {
        double least = 21.0;
        for (const QColor& background : backgrounds) least = std::min(least, contrast(colour, background));
        return least;
    };
    QColor colour = wanted.toRgb();
    colour.setAlpha(255);
    if (worst(colour) >= ratio) return colour;
    // Towards black on light backgrounds, towards white on dark ones.
    const QColor first = backgrounds.size() ? *backgrounds.begin() : QColor(Qt::white);
    const bool darken = contrast(Qt::black, first) >= contrast(Qt::white, first);
    float h = 0, s = 0, l = 0, a = 1;
    colour.getHslF(&h, &s, &l, &a);
    for (int step = 0; step < 100; ++step) {
        l = std::clamp(l + (darken ? -0.01f : 0.01f), 0.0f, 1.0f);
        QColor next = QColor::fromHslF(h, s, l);
        if (worst(next) >= ratio || l <= 0.0f || l >= 1.0f) return next;
    }
    return darken ? QColor(Qt::black) : QColor(Qt::white);
}

namespace {

// What text and icons are drawn on: the window, the lists, alternate rows,
// and the slightly darker and lighter panels the style sets group boxes and
// pressed buttons in.
using Backgrounds = std::array<QColor, 5>;
Backgrounds backgrounds(const QPalette& palette) {
    const QColor window = palette.color(QPalette::Window);
    return {window, palette.color(QPalette::Base), palette.color(QPalette::AlternateBase), window.darker(112),
            window.lighter(115)};
}

}  // namespace

QColor text(Tint tint, const QPalette& palette) {
    const Backgrounds on = backgrounds(palette);
    return readable(wanted(tint, palette), {on[0], on[1], on[2], on[3], on[4]}, textFloor(tint));
}

QColor graphic(Tint tint, const QPalette& palette) {
    const Backgrounds on = backgrounds(palette);
    return readable(wanted(tint, palette), {on[0], on[1], on[2], on[3], on[4]}, graphicContrast);
}

QPalette legible(QPalette palette) {
    // Every view's quiet text is the placeholder role.
    const QColor quiet = text(Tint::secondary, palette);
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::PlaceholderText, quiet);
    }
    return palette;
}

namespace {

// Re-applies a widget's colours whenever its palette or its parent's changes:
// the app's look can switch while the widget is shown. A widget whose palette
// a style sheet has fixed hears nothing of the switch itself; its parent does.
class Keeper final : public QObject {
public:
    Keeper(QWidget* widget, std::function<void()> apply)
        : QObject(widget), widget_(widget), apply_(std::move(apply)) {
        widget->installEventFilter(this);
        watchParent();
        run();
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == widget_ && event->type() == QEvent::ParentChange) {
            watchParent();
            run();
        } else if (event->type() == QEvent::PaletteChange) {
            run();
        }
        return false;
    }

private:
    void watchParent() {
        if (parent_) parent_->removeEventFilter(this);
        parent_ = widget_->parentWidget();
        if (parent_) parent_->installEventFilter(this);
    }
    void run() {
        if (running_) return;
        running_ = true;
        apply_();
        running_ = false;
    }
    QWidget* widget_;
    QPointer<QWidget> parent_;
    std::function<void()> apply_;
    bool running_ = false;
};

// The palette the widget is shown on: its parent's (its own may carry the
// text colour set here), or the application's for a window.
QPalette surroundings(const QWidget* widget) {
    if (const QWidget* parent = widget->parentWidget()) return parent->palette();
    return QApplication::palette(widget);
}

void forget(QWidget* widget, const char* key) {
    delete widget->findChild<Keeper*>(QLatin1String(key), Qt::FindDirectChildrenOnly);
}

void keep(QWidget* widget, const char* key, std::function<void()> apply) {
    // One keeper per widget and kind: painting again replaces the earlier one.
    forget(widget, key);
    auto* keeper = new Keeper(widget, std::move(apply));
    keeper->setObjectName(QLatin1String(key));
}

}  // namespace

void paintText(QWidget* widget, Tint tint) {
    QPointer<QWidget> guarded(widget);
    keep(widget, "quillmere.textTint", [guarded, tint] {
        if (!guarded) return;
        const QColor colour = text(tint, surroundings(guarded));
        QPalette palette = guarded->palette();
        for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
            palette.setColor(QPalette::Active, role, colour);
            palette.setColor(QPalette::Inactive, role, colour);
        }
        guarded->setPalette(palette);
        guarded->setForegroundRole(QPalette::NoRole);
    });
}

namespace {

constexpr const char* iconKey = "quillmere.iconTint";

// Draws the symbol in the tint of the widget's surroundings, now and whenever
// they change: an icon drawn once in one look's colours vanishes into the
// other look's background.
void keepIcon(QWidget* widget, std::string_view symbol, Tint tint, std::function<void(QWidget*, const QIcon&)> show) {
    QPointer<QWidget> guarded(widget);
    keep(widget, iconKey, [guarded, name = std::string(symbol), tint, show = std::move(show)] {
        if (!guarded) return;
        show(guarded, AppIcons::tinted(name, graphic(tint, surroundings(guarded))));
    });
}

}  // namespace

void paintIcon(QLabel* label, std::string_view symbol, Tint tint, int size) {
    keepIcon(label, symbol, tint, [size](QWidget* widget, const QIcon& icon) {
        static_cast<QLabel*>(widget)->setPixmap(icon.pixmap(size, size));
    });
}

void paintIcon(QAbstractButton* button, std::string_view symbol, Tint tint) {
    if (symbol.empty()) {
        forget(button, iconKey);
        button->setIcon(QIcon());
        return;
    }
    keepIcon(button, symbol, tint,
             [](QWidget* widget, const QIcon& icon) { static_cast<QAbstractButton*>(widget)->setIcon(icon); });
}

}  // namespace quillmere::Colours

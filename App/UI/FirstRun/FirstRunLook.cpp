#include "App/UI/FirstRun/FirstRunLook.hpp"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace quillmere {

namespace {

constexpr int spokeCount = 12;

int wrappedHeight(const QFontMetrics& metrics, const QString& text, int width) {
    return metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::AlignHCenter, text).height();
}

// An item centred across its column. Qt places such an item at its size
// hint's width (within its least and its most) but asks its height for the
// width the column offers, which is more; this one asks for the width it is
// placed at.
class CentredWidgetItem final : public QWidgetItem {
public:
    explicit CentredWidgetItem(QWidget* widget) : QWidgetItem(widget) { setAlignment(Qt::AlignHCenter); }

    int heightForWidth(int offered) const override {
        const int placed = std::max(std::min(offered, sizeHint().width()), minimumSize().width());
        return QWidgetItem::heightForWidth(placed);
    }
};

}  // namespace

WaitingIndicator::WaitingIndicator(int diameter, QWidget* parent) : QWidget(parent), diameter_(diameter) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setFixedSize(diameter, diameter);
    setAccessibleName(QStringLiteral("Waiting"));
    turn_ = new QTimer(this);
    turn_->setInterval(80);
    connect(turn_, &QTimer::timeout, this, [this] {
        phase_ = (phase_ + 1) % spokeCount;
        update();
    });
}

QSize WaitingIndicator::sizeHint() const { return {diameter_, diameter_}; }

void WaitingIndicator::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(width() / 2.0, height() / 2.0);
    const double outer = diameter_ / 2.0;
    const double inner = outer * 0.45;
    QColor colour = palette().color(QPalette::WindowText);
    QPen pen(colour, std::max(1.5, diameter_ / 10.0), Qt::SolidLine, Qt::RoundCap);
    for (int i = 0; i < spokeCount; ++i) {
        // The spoke at the phase is the brightest; those behind it fade out.
        const int behind = (phase_ - i + spokeCount) % spokeCount;
        colour.setAlphaF(1.0 - 0.8 * behind / (spokeCount - 1.0));
        pen.setColor(colour);
        painter.setPen(pen);
        const double angle = 2.0 * M_PI * i / spokeCount;
        const QPointF direction(std::sin(angle), -std::cos(angle));
        painter.drawLine(direction * inner, direction * (outer - pen.widthF() / 2.0));
    }
}

void WaitingIndicator::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    turn_->start();
}

void WaitingIndicator::hideEvent(QHideEvent* event) {
    turn_->stop();
    QWidget::hideEvent(event);
}

void balanceLines(QLabel* label, int widest) {
    const QFontMetrics metrics(label->font());
    const QString text = label->text();
    // A little room for the label's own layout, which may measure a word a
    // pixel wider than the metrics do.
    constexpr int slack = 4;
    const int goal = wrappedHeight(metrics, text, widest - slack);
    // No narrower than the longest word, which no width can break.
    int low = 1;
    for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts)) {
        low = std::max(low, metrics.horizontalAdvance(word));
    }
    low = std::min(low, widest - slack);
    int high = widest - slack;
    while (low < high) {
        const int middle = (low + high) / 2;
        if (wrappedHeight(metrics, text, middle) <= goal) {
            high = middle;
        } else {
            low = middle + 1;
        }
    }
    label->setWordWrap(true);
    label->setFixedWidth(std::min(widest, high + slack));
}

void insertCentred(QBoxLayout* column, int index, QWidget* widget, int stretch) {
    column->insertItem(index, new CentredWidgetItem(widget));
    column->setStretch(index < 0 ? column->count() - 1 : index, stretch);
}

}  // namespace quillmere

#pragma once

#include <QLabel>
#include <QStringList>

namespace quillmere {

// A wrapped plain text of at most a given number of lines. A text that needs
// more shows its first lines whole and ends the last one it may show with "…";
// a height cap on an ordinary label would slice through its first and last
// lines instead. A word wider than the label breaks where it must rather than
// running out past its side. `text()` stays the whole text (what assistive
// tools read); `shownLines()` is what is drawn. The tooltip, like the text, is
// shown as written, never read as rich text; a label with none of its own
// offers its text as tooltip while the text is cut, as much of it as the
// screen holds.
class LineLimitedLabel final : public QLabel {
    Q_OBJECT

public:
    explicit LineLimitedLabel(int maximumLines, QWidget* parent = nullptr);

    int maximumLines() const { return maximumLines_; }
    // The lines drawn at the label's present width.
    QStringList shownLines() const;
    // The lines the text takes at `width` (of the text itself, without margins).
    QStringList linesFor(int width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QStringList wrappedLines(int width, bool& cut) const;
    // Whether the lines drawn at the present width leave some of the text out.
    bool isCut() const;
    int marginsWidth() const;
    int marginsHeight() const;

    int maximumLines_;
};

}  // namespace quillmere

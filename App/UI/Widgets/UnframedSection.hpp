#pragma once

#include "App/UI/Widgets/SelectableRows.hpp"

#include <QString>
#include <QWidget>

#include <memory>

class QLabel;

namespace quillmere {

// A group of ticked rows without a frame or an all/none button: a bold title
// (wrapped when long) over its rows, as the first run lists a settings area.
class UnframedSection final : public QWidget {
public:
    explicit UnframedSection(TickedKeys::SetField& ticks, QWidget* parent = nullptr);
    ~UnframedSection() override;

    void setHeading(const QString& text);

    SelectableRows& rows() { return *rows_; }
    const SelectableRows& rows() const { return *rows_; }

private:
    QLabel* heading_ = nullptr;
    std::unique_ptr<SelectableRows> rows_;
};

}  // namespace quillmere

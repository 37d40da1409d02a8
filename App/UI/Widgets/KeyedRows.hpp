#pragma once

#include <QMargins>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace quillmere {

// A column of row widgets kept in step with a list by key: a row whose key
// stays is updated in place and moved if its place changed, new keys get new
// rows and rows of keys that went are deleted. Focus, typed text and an open
// pop-up in a row that stays survive a refresh.
class KeyedRows {
public:
    explicit KeyedRows(QWidget* container);

    QWidget* container() const { return container_; }
    int count() const { return static_cast<int>(rows_.size()); }
    QWidget* row(const std::string& key) const;

    // `keys` in display order (a repeated key stands for another row);
    // `make(index)` builds the row for keys[index], `update(row, index)`
    // refreshes one (new rows too).
    void sync(const std::vector<std::string>& keys, const std::function<QWidget*(std::size_t)>& make,
              const std::function<void(QWidget*, std::size_t)>& update);

private:
    QWidget* container_;
    QVBoxLayout* layout_;
    std::map<std::string, QWidget*> rows_;
};

// A frameless scroll area over a column of rows, kept at the top with
// `margins` around them; `rows` is set to the widget the rows go into, for the
// caller's own keeper of them. The caller places the scroll area.
QScrollArea* scrollingRows(QWidget* parent, const QMargins& margins, QWidget** rows);
// The same with `rows` set to a plain keeper of the rows.
QScrollArea* scrollingRows(QWidget* parent, const QMargins& margins, std::unique_ptr<KeyedRows>& rows);

}  // namespace quillmere

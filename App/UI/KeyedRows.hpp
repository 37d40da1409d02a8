#pragma once

#include <QVBoxLayout>
#include <QWidget>

#include <functional>
#include <map>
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

}  // namespace quillmere

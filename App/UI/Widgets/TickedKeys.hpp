#pragma once

#include "App/Core/Fields/Observable.hpp"

#include <set>
#include <string>
#include <vector>

class QAbstractButton;

namespace quillmere {

// The ticks of a list live in one set field of the model, keyed by the
// rows' identifiers; these keep every page's boxes and buttons changing it
// the same way.
namespace TickedKeys {

using SetField = Field<std::set<std::string>>;

// Ticks or unticks `key`; a box set to what the field already holds changes
// nothing, so observers hear only of real changes.
void set(SetField& field, const std::string& key, bool on);

// Whether every key is ticked (true for no keys).
bool all(const std::vector<std::string>& keys, const std::set<std::string>& ticked);

// Unticks the keys when every one is ticked, else ticks them all.
void toggleAll(SetField& field, const std::vector<std::string>& keys);

// Makes the user's toggling of `box` tick or untick `key`.
void bind(QAbstractButton* box, SetField& field, std::string key);

// Shows on `box` whether `key` is ticked, without the box reporting it back
// as the user's change.
void show(QAbstractButton* box, const SetField& field, const std::string& key);

}  // namespace TickedKeys

}  // namespace quillmere

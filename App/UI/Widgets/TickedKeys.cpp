/*
 * Carries ticks both ways between boxes and one shared set: a bound box's toggle goes through
 * `set` into the field, and `show` reads the field back into a box.
 */
#include "App/UI/Widgets/TickedKeys.hpp"

#include <QAbstractButton>
#include <QSignalBlocker>

#include <algorithm>

namespace quillmere::TickedKeys {

void set(SetField& field, const std::string& key, bool on) {
    if (on == field().contains(key)) return;
    field.mutate([&](std::set<std::string>& keys) {
        if (on) {
            keys.insert(key);
        } else {
            keys.erase(key);
        }
    });
}

bool all(const std::vector<std::string>& keys, const std::set<std::string>& ticked) {
    return std::all_of(keys.begin(), keys.end(), [&](const std::string& key) { return ticked.contains(key); });
}

void toggleAll(SetField& field, const std::vector<std::string>& keys) {
    // Decided once, before any key changes. With a and b listed and only a ticked, both end up
    // ticked; the next call unticks both.
    const bool untick = all(keys, field());
    field.mutate([&](std::set<std::string>& ticked) {
        for (const auto& key : keys) {
            if (untick) {
                ticked.erase(key);
            } else {
                ticked.insert(key);
            }
        }
    });
}

void bind(QAbstractButton* box, SetField& field, std::string key) {
    // The lambda holds `field` by reference, so the field must outlive `box`, whose destruction
    // ends the connection.
    QObject::connect(box, &QAbstractButton::toggled, box,
                     [&field, key = std::move(key)](bool on) { set(field, key, on); });
}

void show(QAbstractButton* box, const SetField& field, const std::string& key) {
    const QSignalBlocker quiet(box);
    box->setChecked(field().contains(key));
}

}  // namespace quillmere::TickedKeys

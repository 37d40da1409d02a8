/*
 * Stands in for the real screens, so that wallpaper code can run against a state the test writes
 * into the public fields. Reads answer from those fields, and a successful set updates the same
 * picture map, so a later read sees the new picture. Calls are valid only while onMainThread runs
 * its work.
 */
#pragma once

#include "SyncCore/Desktop/ScreenWorkspace.hpp"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quillmere::testkit {

// Scripted screens. Every screen call must come inside onMainThread; one that
// doesn't fails the test. setDesktopImage records the call and takes the picture,
// unless the screen is scripted to refuse.
class ScriptedScreenWorkspace final : public ScreenWorkspace {
public:
    struct Picture {
        std::optional<std::string> path;
        std::optional<Options> options;
    };
    struct SetCall {
        std::string path;
        Screen screen;
        Options options;
    };

    std::vector<Screen> screenList;
    std::optional<Screen> main;
    std::map<Screen, Picture> pictures;
    // Text here makes setDesktopImage return it for that screen until the entry is erased.
    std::map<Screen, std::string> refusals;
    std::vector<SetCall> setCalls;
    int mainThreadRuns = 0;

    std::vector<Screen> screens() override {
        check();
        return screenList;
    }
    std::optional<Screen> mainScreen() override {
        check();
        return main;
    }
    std::optional<std::string> desktopImagePath(Screen screen) override {
        check();
        // Indexing adds an empty picture for an unknown screen, so the answer is nullopt rather
        // than a failure.
        return pictures[screen].path;
    }
    std::optional<Options> desktopImageOptions(Screen screen) override {
        check();
        return pictures[screen].options;
    }
    std::optional<std::string> setDesktopImage(const std::string& path, Screen screen, const Options& options) override {
        check();
        // Checked before anything is recorded: a refused call leaves setCalls and pictures as they
        // were.
        if (const auto refusal = refusals.find(screen); refusal != refusals.end()) return refusal->second;
        setCalls.push_back({path, screen, options});
        pictures[screen] = {path, options};
        return std::nullopt;
    }
    void onMainThread(const std::function<void()>& work) override {
        ++mainThreadRuns;
        inside_ = true;
        work();
        inside_ = false;
    }

private:
    void check() const {
        if (!inside_) ADD_FAILURE() << "screen call made off the main thread";
    }
    bool inside_ = false;
};

}  // namespace quillmere::testkit

#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"

#include <cstddef>
#include <exception>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace quillmere::testkit {

// A settings area kept in one real JSON file: capture reads and parses the
// file (a missing file captures as the empty object), apply writes the
// payload's canonical text atomically. Hooks let a test fail or observe a
// capture or an apply, or change what an apply writes (as a module that
// normalises its area would).
class JSONFileModule final : public DescribedModule {
public:
    JSONFileModule(std::string item, std::filesystem::path file, std::vector<std::string> restartTargets = {});

    JSONValue capture() override;
    void apply(const Snapshot& snapshot) override;
    // Set by the test as it goes, unlike the other facts.
    std::vector<std::string> restartTargets() const override;

    const std::filesystem::path& file() const { return file_; }

    // Writes `value` as the area's settings, as the user editing them would.
    void write(const JSONValue& value) const;
    // The area's settings as they are in the file now.
    JSONValue read() const;

    void setRestartTargets(std::vector<std::string> targets);
    // Runs before every capture; throwing from it fails the capture.
    void setBeforeCapture(std::function<void()> hook);
    // Runs before every apply; throwing from it fails the apply.
    void setBeforeApply(std::function<void(const Snapshot&)> hook);
    // What an apply writes instead of the payload itself.
    void setApplyTransform(std::function<JSONValue(const JSONValue&)> transform);

    std::size_t captureCount() const;
    std::size_t applyCount() const;
    std::vector<Snapshot> applied() const;

private:
    std::filesystem::path file_;
    mutable std::mutex mutex_;
    std::vector<std::string> restartTargets_;
    std::function<void()> beforeCapture_;
    std::function<void(const Snapshot&)> beforeApply_;
    std::function<JSONValue(const JSONValue&)> applyTransform_;
    std::size_t captures_ = 0;
    std::vector<Snapshot> applied_;
};

}  // namespace quillmere::testkit

#pragma once

#include "SyncCore/Engine/SyncModule.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// A settings area that only declares what it wants watched and polled; the
// scripted engine never captures or applies it.
class StubModule final : public SyncModule {
public:
    StubModule(std::string item, std::vector<FileURL> watchPaths = {}, std::optional<double> pollInterval = {})
        : item_(std::move(item)), watchPaths_(std::move(watchPaths)), pollInterval_(pollInterval) {}

    std::string id() const override { return item_; }
    std::string displayName() const override { return item_; }
    std::vector<FileURL> watchPaths() const override { return watchPaths_; }
    std::optional<double> pollInterval() const override { return pollInterval_; }
    JSONValue capture() override { throw std::logic_error("not captured in these tests"); }
    void apply(const Snapshot&) override { throw std::logic_error("not applied in these tests"); }
    std::vector<std::string> restartTargets() const override { return {}; }

private:
    std::string item_;
    std::vector<FileURL> watchPaths_;
    std::optional<double> pollInterval_;
};

}  // namespace quillmere::testkit

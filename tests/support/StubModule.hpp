#pragma once

#include "SyncCore/Engine/DescribedModule.hpp"

#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// A settings area that only declares what it wants watched and polled; the
// scripted engine never captures or applies it.
class StubModule final : public DescribedModule {
public:
    StubModule(std::string item, std::vector<FileURL> watchPaths = {}, std::optional<double> pollInterval = {})
        : DescribedModule(
              {.id = item, .displayName = item, .watchPaths = std::move(watchPaths), .pollInterval = pollInterval}) {}

    JSONValue capture() override { throw std::logic_error("not captured in these tests"); }
    void apply(const Snapshot&) override { throw std::logic_error("not applied in these tests"); }
};

}  // namespace quillmere::testkit

/*
 * Checks that DescribedModule answers the SyncModule contract from the ModuleDescriptor it was
 * constructed with. A small probe subclass adds empty work methods, which no test calls. One test
 * compares the answers with a sparse and a full descriptor, the other spells out what a module
 * reports for facts that were left out.
 */
#include "SyncCore/Engine/DescribedModule.hpp"

#include <gtest/gtest.h>

namespace quillmere {
namespace {

// A module that states its facts and does nothing else.
class DescribedProbe final : public DescribedModule {
public:
    explicit DescribedProbe(ModuleDescriptor descriptor) : DescribedModule(std::move(descriptor)) {}
    JSONValue capture() override { return JSONValue(JSONObject{}); }
    void apply(const Snapshot&) override {}
};

struct DescribedCase {
    const char* what;
    ModuleDescriptor descriptor;
    // Expected answer, kept apart from the descriptor because a left-out itemID falls back to the
    // id: "energy" answers "energy", while "defaults" with itemID "finder" answers "finder".
    std::string itemID;
};

TEST(DescribedModuleTests, AnswersTheContractFromItsDescriptor) {
    const std::vector<DescribedCase> cases = {
        {"only who it is: the item is the kind, no polling, nothing needed",
         {.id = "energy", .displayName = "Energy & Sleep"},
         "energy"},
        {"every fact",
         {.id = "defaults",
          .itemID = "finder",
          .displayName = "Finder",
          .watchPaths = {FileURL::file("/Users/ann/Library/Preferences/com.apple.finder.plist")},
          .pollInterval = 10.0,
          .requiresLogout = true,
          .requiresAdmin = true,
          .restartTargets = {"Finder", "cfprefsd"}},
         "finder"},
    };
    for (const DescribedCase& c : cases) {
        SCOPED_TRACE(c.what);
        const DescribedProbe module(c.descriptor);
        // Asking through the base reference shows that the answers reach callers who know only the
        // SyncModule interface.
        const SyncModule& contract = module;
        EXPECT_EQ(contract.id(), c.descriptor.id);
        EXPECT_EQ(contract.itemID(), c.itemID);
        EXPECT_EQ(contract.displayName(), c.descriptor.displayName);
        EXPECT_EQ(contract.watchPaths(), c.descriptor.watchPaths);
        EXPECT_EQ(contract.pollInterval(), c.descriptor.pollInterval);
        EXPECT_EQ(contract.requiresLogout(), c.descriptor.requiresLogout);
        EXPECT_EQ(contract.requiresAdmin(), c.descriptor.requiresAdmin);
        EXPECT_EQ(contract.restartTargets(), c.descriptor.restartTargets);
        EXPECT_EQ(module.descriptor(), c.descriptor);
    }
}

TEST(DescribedModuleTests, LeftOutFactsAreTheContractsDefaults) {
    const DescribedProbe module({.id = "energy", .displayName = "Energy & Sleep"});
    EXPECT_EQ(module.itemID(), "energy");
    EXPECT_TRUE(module.watchPaths().empty());
    // No interval at all, which is how a module says it isn't polled; a zero would be a different
    // answer.
    EXPECT_EQ(module.pollInterval(), std::nullopt);
    EXPECT_FALSE(module.requiresLogout());
    EXPECT_FALSE(module.requiresAdmin());
    EXPECT_TRUE(module.restartTargets().empty());
}

}  // namespace
}  // namespace quillmere

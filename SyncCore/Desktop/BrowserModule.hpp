#pragma once

#include "SyncCore/Desktop/BrowserBackend.hpp"
#include "SyncCore/Desktop/SettingNoteProviding.hpp"
#include "SyncCore/Engine/DescribedModule.hpp"
#include "SyncCore/Preferences/AppResolver.hpp"

#include <memory>

namespace quillmere {

// The settings area "browser": which app opens web links, carried as its bundle
// identifier. A browser this Mac doesn't have is skipped without error; the note
// tells the user to install it first.
class BrowserModule final : public DescribedModule, public SettingNoteProviding {
public:
    static constexpr const char* moduleID = "browser";
    static constexpr const char* group = "browser";
    static constexpr const char* key = "defaultBrowser";

    BrowserModule(std::shared_ptr<BrowserBackend> backend, std::shared_ptr<const AppResolver> resolver);

    // {"browser": {"defaultBrowser": identifier}}, or {"browser": {}} when no app
    // opens web links.
    JSONValue capture() override;
    // Throws ModuleError::malformedPayload for an identifier that is not text,
    // before anything is asked of the system; a change the system refuses
    // propagates as DesktopError::browserChangeFailed.
    void apply(const Snapshot& snapshot) override;
    // Asks only the resolver, never the backend, so no confirmation is triggered.
    std::optional<std::string> note(const std::vector<std::string>& path,
                                    const std::optional<JSONValue>& remote) override;

    const std::shared_ptr<BrowserBackend>& backend() const { return backend_; }

private:
    std::shared_ptr<BrowserBackend> backend_;
    std::shared_ptr<const AppResolver> resolver_;
};

}  // namespace quillmere

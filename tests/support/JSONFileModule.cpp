/*
 * Backs a sync module with a JSON file on disk: capture goes through read and apply through write,
 * both of which a test may also call directly. The mutex guards the hooks, the restart targets and
 * the records, but not the file. Hooks are copied under the lock and run outside it, so a hook may
 * call the module's own methods without a deadlock.
 */
#include "tests/support/JSONFileModule.hpp"

#include "Platform/PersistentFiles.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace quillmere::testkit {

// The base is initialised before the members, so the watch path is built from `file` before it is
// moved into file_.
JSONFileModule::JSONFileModule(std::string item, std::filesystem::path file, std::vector<std::string> restartTargets)
    : DescribedModule({.id = "jsonfile", .itemID = item, .displayName = item, .watchPaths = {FileURL::file(file)}}),
      file_(std::move(file)), restartTargets_(std::move(restartTargets)) {}

JSONValue JSONFileModule::read() const {
    std::error_code ec;
    // With the error_code overload a failed lookup doesn't throw; it counts as a missing file and
    // gives the empty object.
    if (!std::filesystem::exists(file_, ec)) return JSONValue(JSONValue::Object{});
    return CanonicalJSON::decode(readFile(file_));
}

void JSONFileModule::write(const JSONValue& value) const {
    PersistentFiles::createDirectory(file_.parent_path());
    PersistentFiles::writeAtomically(CanonicalJSON::encode(value), file_);
}

JSONValue JSONFileModule::capture() {
    std::function<void()> hook;
    {
        std::lock_guard lock(mutex_);
        // Counted before the hook runs, so a capture that the hook fails still counts.
        ++captures_;
        hook = beforeCapture_;
    }
    if (hook) hook();
    return read();
}

void JSONFileModule::apply(const Snapshot& snapshot) {
    std::function<void(const Snapshot&)> hook;
    std::function<JSONValue(const JSONValue&)> transform;
    {
        std::lock_guard lock(mutex_);
        hook = beforeApply_;
        transform = applyTransform_;
    }
    if (hook) hook(snapshot);
    write(transform ? transform(snapshot.payload) : snapshot.payload);
    // Reached only when the hook, the transform and the write didn't throw, so failed applies are
    // not counted. The snapshot is kept as it came, not as transformed.
    std::lock_guard lock(mutex_);
    applied_.push_back(snapshot);
}

std::vector<std::string> JSONFileModule::restartTargets() const {
    std::lock_guard lock(mutex_);
    return restartTargets_;
}

void JSONFileModule::setRestartTargets(std::vector<std::string> targets) {
    std::lock_guard lock(mutex_);
    restartTargets_ = std::move(targets);
}

void JSONFileModule::setBeforeCapture(std::function<void()> hook) {
    std::lock_guard lock(mutex_);
    beforeCapture_ = std::move(hook);
}

void JSONFileModule::setBeforeApply(std::function<void(const Snapshot&)> hook) {
    std::lock_guard lock(mutex_);
    beforeApply_ = std::move(hook);
}

void JSONFileModule::setApplyTransform(std::function<JSONValue(const JSONValue&)> transform) {
    std::lock_guard lock(mutex_);
    applyTransform_ = std::move(transform);
}

std::size_t JSONFileModule::captureCount() const {
    std::lock_guard lock(mutex_);
    return captures_;
}

std::size_t JSONFileModule::applyCount() const {
    std::lock_guard lock(mutex_);
    return applied_.size();
}

std::vector<Snapshot> JSONFileModule::applied() const {
    std::lock_guard lock(mutex_);
    return applied_;
}

}  // namespace quillmere::testkit

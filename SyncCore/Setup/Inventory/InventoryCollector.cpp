/*
 * Builds one inventory by running the tool inspection, the app scan and each settings module in
 * turn, then stamping the result with system facts and the time. The tool inspection has to come
 * first because the app scan takes its cask apps as input. Warnings from both are joined, and a
 * module that throws adds one more instead of ending the pass. The module loop writes only to
 * local variables, and the finished parts are moved into the returned inventory.
 */
#include "SyncCore/Setup/Inventory/InventoryCollector.hpp"

#include "Platform/Error.hpp"
#include "Platform/UnicodeText.hpp"
#include "SyncCore/Model/CanonicalJSON.hpp"
#include "SyncCore/Modules/InventoryCapturing.hpp"

#include <cstring>
#include <exception>

namespace quillmere {

namespace {

// The module's own description of what went wrong.
std::string textOf(const std::exception_ptr& failure) {
    // Needs a non-null pointer, as rethrowing a null one is undefined. The last handler catches
    // whatever is not derived from the two types above, so nothing thrown by a module gets out of
    // here.
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "unknown error";
    }
}

}  // namespace

InventoryCollector::InventoryCollector(MachineID machineID, std::string machineName, SyncModuleList modules,
                                       AppScanner scanner, ToolInspector inspector, Now now,
                                       std::shared_ptr<const SystemVersion> system)
    : machineID_(std::move(machineID)), machineName_(std::move(machineName)), modules_(std::move(modules)),
      scanner_(std::move(scanner)), inspector_(std::move(inspector)), now_(std::move(now)), system_(std::move(system)) {
    // An explicitly passed null falls back to the live system, so collect() can dereference the
    // pointer without a check.
    if (!system_) system_ = SystemVersion::live();
}

std::string InventoryCollector::osVersion(const SystemVersion& system) {
    const OperatingSystemVersion v = system.operatingSystemVersion();
    return std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.patch);
}

std::string InventoryCollector::architecture(const SystemVersion& system) {
    const std::optional<std::string> field = system.machineField();
    if (!field) return "unknown";
    // The field may carry zero padding, so the text ends at the first zero byte or after 256
    // bytes: "arm64" followed by zeros gives length 5. An empty field gives empty text, not
    // "unknown".
    const std::size_t limit = std::min<std::size_t>(field->size(), 256);
    const void* zero = std::memchr(field->data(), '\0', limit);
    const std::size_t length = zero != nullptr ? static_cast<std::size_t>(static_cast<const char*>(zero) - field->data()) : limit;
    return UnicodeText::repairUTF8(std::string_view(*field).substr(0, length));
}

MachineInventory InventoryCollector::collect() const {
    ToolInspector::Inspection inspection = inspector_.inspect();
    AppScanner::Result scan = scanner_.scan(inspection.caskApps);

    std::vector<std::string> warnings = std::move(inspection.warnings);
    warnings.insert(warnings.end(), std::make_move_iterator(scan.warnings.begin()),
                    std::make_move_iterator(scan.warnings.end()));

    std::map<std::string, std::string> settings;
    for (const auto& module : modules_) {
        // Null entries in the list are skipped without a warning.
        if (!module) continue;
        try {
            auto* inventoryCapture = dynamic_cast<InventoryCapturing*>(module.get());
            const JSONValue payload = inventoryCapture != nullptr ? inventoryCapture->captureForInventory() : module->capture();
            // Encoding sits inside the try as well, so a payload that fails to encode costs only
            // this module's entry. When two modules share an itemID, the later one wins.
            settings.insert_or_assign(module->itemID(), CanonicalJSON::encode(payload));
        } catch (...) {
            warnings.push_back("couldn't read " + module->displayName() + " settings: " + textOf(std::current_exception()));
        }
    }

    std::string version = osVersion(*system_);
    std::string machine = architecture(*system_);
    const Date capturedAt = now_();
    return MachineInventory(machineID_, machineName_, std::move(version), std::move(machine), capturedAt,
                            std::move(scan.apps), std::move(inspection.tools), std::move(settings), std::move(warnings));
}

}  // namespace quillmere

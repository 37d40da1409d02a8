/*
 * Small builders for the report types, so that a page test can fill a model without a comparison.
 * Strings and lists are taken by value and moved into the result.
 */
#pragma once

#include "App/Core/Model/AppModel.hpp"
#include "tests/App/Core/AppModelFixture.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace quillmere::testkit {

// Report pieces for pages that only read the model.
inline AppRecord appRecord(std::string bundleID, std::string name, std::string version = "1.0",
                           AppSource source = AppSource::direct()) {
    AppRecord app;
    app.bundleID = std::move(bundleID);
    app.name = std::move(name);
    app.version = std::move(version);
    app.source = std::move(source);
    return app;
}

inline MissingApp missingApp(std::string bundleID, std::string name, std::vector<InstallPlan> plans,
                             std::vector<std::string> notes = {}, AppSource source = AppSource::direct(),
                             std::string version = "1.0") {
    // Source and version swap places here: missingApp takes the source first, appRecord the
    // version.
    return MissingApp{appRecord(std::move(bundleID), std::move(name), std::move(version), std::move(source)),
                      std::move(plans), std::move(notes)};
}

// Sets just the two machine names; the rest keeps its defaults for the caller to fill.
inline SetupReport reportFrom(std::string remote) {
    SetupReport report;
    report.localMachine = "This Mac";
    report.remoteMachine = std::move(remote);
    return report;
}

}  // namespace quillmere::testkit

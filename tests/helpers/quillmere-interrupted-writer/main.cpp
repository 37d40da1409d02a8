// A test helper, not a product feature: writes through one of the library's
// atomic writers over and over, for as long as it lives, so that a test can
// kill it in the middle of a write and look at what is left.
//
//   quillmere-interrupted-writer store|archive|transport FOLDER
//
// store: FileStateStore(FOLDER) saves the state of "dock"; archive:
// ConflictArchive(FOLDER) archives a snapshot of "dock"; transport: an
// ICloudDriveTransport rooted at FOLDER pushes "dock". Each write carries a
// quarter of a megabyte, so much of the time is spent between creating the temporary
// file and renaming it.

#include "Platform/Logger.hpp"
#include "Platform/UUID.hpp"
#include "SyncCore/Engine/ConflictArchive.hpp"
#include "SyncCore/Engine/FileStateStore.hpp"
#include "SyncCore/Model/ItemState.hpp"
#include "SyncCore/Model/Snapshot.hpp"
#include "SyncCore/Transports/ICloudDriveTransport.hpp"
#include "SyncCore/Transports/LocalFolderDownloader.hpp"

#include <iostream>
#include <string>

using namespace quillmere;

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: quillmere-interrupted-writer store|archive|transport FOLDER\n";
        return 2;
    }
    const std::string mode = argv[1];
    const std::filesystem::path folder = argv[2];
    Date now{std::chrono::milliseconds{1'767'225'600'000}};
    std::uint64_t round = 0;

    ConflictArchive archive(folder);
    FileStateStore store(folder);
    std::shared_ptr<ICloudDriveTransport> transport;
    if (mode == "transport") {
        transport = std::make_shared<ICloudDriveTransport>(folder, std::make_shared<LocalFolderDownloader>(), nullptr,
                                                           1.0, 0.1, Logger("writer", LogLevel::error));
    } else if (mode != "store" && mode != "archive") {
        std::cerr << "unknown mode " << mode << "\n";
        return 2;
    }
    for (;;) {
        ++round;
        VersionVector vector;
        const Snapshot snapshot = Snapshot::make("dock", JSONValue(std::string(256u << 10, static_cast<char>('a' + round % 26))),
                                                 vector, now, MachineID("writer"));
        if (mode == "store") {
            ItemState state;
            state.item = "dock";
            state.lastSynced = snapshot;
            store.save(state);
        } else if (mode == "archive") {
            archive.archive(snapshot, UUID::random(), now);
        } else {
            transport->push(snapshot, "dock");
        }
        if (round == 1) std::cout << "wrote" << std::endl;
    }
}

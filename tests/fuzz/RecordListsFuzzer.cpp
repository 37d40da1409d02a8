// Feeds arbitrary bytes to both ways of reading progress.json and
// activity.json: straight from the bytes (what launch does first) and through
// the full JSON reader. Launch must end exactly as the full reader does, the
// same records with the same bytes and number bits, or "damaged" alike; and
// whatever the direct scan reads on its own must be that too.
#include "App/Core/Activity/ActivityStore.hpp"
#include "App/Core/Jobs/SyncJob.hpp"

#include <bit>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

using namespace quillmere;
using Path = RecordList::Path;

bool sameNumbers(const std::vector<SyncJob>& a, const std::vector<SyncJob>& b) {
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (a[i].fraction && std::bit_cast<std::uint64_t>(*a[i].fraction) != std::bit_cast<std::uint64_t>(*b[i].fraction)) {
            return false;
        }
    }
    return true;
}

template <class List>
void check(const List& full, const List& launch, const List& direct) {
    if (launch != full) std::abort();
    if (direct && direct != full) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const Date now{std::chrono::seconds{1'797'311'066}};

    const auto fullJobs = SyncJob::decodeList(bytes, now, Path::documentOnly);
    const auto launchJobs = SyncJob::decodeList(bytes, now, Path::direct);
    const auto directJobs = SyncJob::decodeList(bytes, now, Path::directOnly);
    check(fullJobs, launchJobs, directJobs);
    if (fullJobs && !sameNumbers(*fullJobs, *launchJobs)) std::abort();
    if (directJobs && !sameNumbers(*fullJobs, *directJobs)) std::abort();

    check(ActivityStore::decode(bytes, Path::documentOnly), ActivityStore::decode(bytes, Path::direct),
          ActivityStore::decode(bytes, Path::directOnly));
    return 0;
}

#pragma once

#include <string>
#include <string_view>

namespace quillmere::ThreadName {

// The system keeps at most 15 bytes of a thread's name. A longer dotted name
// loses its leading components until it fits ("velmora.peer.connection"
// becomes "peer.connection"), so the telling end stays; a single component
// that is still too long is cut to 15 bytes.
std::string systemForm(std::string_view name);

// Names the calling thread with the system form of `name`.
void setCurrent(std::string_view name);

// The calling thread's name as the system holds it.
std::string current();

}  // namespace quillmere::ThreadName

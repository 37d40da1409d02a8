#pragma once

#include "SyncCore/Model/JSONValue.hpp"

#include <string_view>

// Documents from outside (Homebrew's cask catalogue and cask list, the App
// Store's replies) read by the rules of JSON itself, not by the canonical
// reader that guards our own files: one odd value must not cost the whole
// document.
//
// - A number beyond the range of a double reads as infinity of its sign; one
//   below the smallest subnormal as zero of its sign.
// - A surrogate escape that is not half of a pair, and bytes that are no
//   UTF-8, read as U+FFFD.
// - A container whose members would nest deeper than
//   CanonicalJSON::maximumDepth is checked and read as null, without building
//   it: time and memory stay bounded by the size of the input, and what is
//   read stays within what the canonical reader takes.
// - A leading byte-order mark is skipped; raw control bytes in strings are
//   taken as they are; of repeated keys the last value wins.
//
// Text that is no JSON at all throws SnapshotError::malformedJSON with an
// offset-bearing message.
namespace quillmere::OutsideJSON {

JSONValue decode(std::string_view bytes);

}  // namespace quillmere::OutsideJSON

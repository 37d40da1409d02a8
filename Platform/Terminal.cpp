/*
 * Tells whether standard input is a terminal, by asking isatty.
 */
#include "Platform/Terminal.hpp"

#include <unistd.h>

namespace quillmere::Terminal {

bool standardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }

}  // namespace quillmere::Terminal

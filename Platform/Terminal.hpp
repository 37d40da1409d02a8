#pragma once

namespace quillmere::Terminal {

// Whether this process's standard input is a terminal, where a person could
// answer a prompt.
bool standardInputIsTerminal();

}  // namespace quillmere::Terminal

// The per-process key that every message of the page API carries.
#pragma once

#include <string>

namespace shell::detail {

// 32 lower-case hex digits from 16 bytes of getrandom(2). A failing random source is fatal.
std::string make_process_key();

}  // namespace shell::detail

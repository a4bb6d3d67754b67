// The test process's own resident memory, from /proc/self/status.
#pragma once

#include <cstdlib>
#include <fstream>
#include <string>
#include <string_view>

namespace test_support {

// A "kB" field of /proc/self/status, or -1 when it cannot be read.
inline long status_kib(std::string_view field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.starts_with(field) && line.size() > field.size() && line[field.size()] == ':') {
            return std::atol(line.c_str() + field.size() + 1);
        }
    }
    return -1;
}

inline long resident_kib() { return status_kib("VmRSS"); }

// The process's peak resident memory since the last reset_peak_resident().
inline long peak_resident_kib() { return status_kib("VmHWM"); }
inline bool reset_peak_resident() {
    std::ofstream clear_refs("/proc/self/clear_refs");
    clear_refs << "5";
    clear_refs.flush();
    return static_cast<bool>(clear_refs);
}

}  // namespace test_support

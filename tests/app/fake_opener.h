// A recording stand-in for the system opener: an `xdg-open` script first in PATH that appends each of its
// arguments to a log file (one line per argument) and exits with a chosen status.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/app/temp_dir.h"

class FakeOpener {
public:
    explicit FakeOpener(int exit_status = 0) {
        log_ = dir_.path() / "calls.log";
        std::filesystem::path script = dir_.path() / "xdg-open";
        {
            std::ofstream out(script);
            out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << log_.string() << "'; done\n"
                << "exit " << exit_status << "\n";
        }
        ::chmod(script.c_str(), 0755);
        if (const char* path = std::getenv("PATH")) saved_path_ = path;
        std::string path = dir_.path().string() + ":" + saved_path_;
        ::setenv("PATH", path.c_str(), 1);
    }
    ~FakeOpener() { ::setenv("PATH", saved_path_.c_str(), 1); }
    FakeOpener(const FakeOpener&) = delete;
    FakeOpener& operator=(const FakeOpener&) = delete;

    // The arguments the opener was called with, over all calls, in order.
    std::vector<std::string> calls() const {
        std::vector<std::string> result;
        std::ifstream in(log_);
        for (std::string line; std::getline(in, line);) result.push_back(line);
        return result;
    }

private:
    TempDir dir_;
    std::filesystem::path log_;
    std::string saved_path_;
};

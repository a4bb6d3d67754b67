// A recording stand-in for the system opener: an `xdg-open` script first in PATH that appends each of its
// arguments to a log file (one line per argument) and exits with a chosen status. A holding opener also
// marks that it has started and then waits (up to 10 s) until the test releases it, so a test can look at
// the client while the opener hangs. Every run marks its end before it exits.
#pragma once

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/common/file_text.h"
#include "tests/common/temp_dir.h"

class FakeOpener {
  public:
    explicit FakeOpener(int exit_status = 0, bool hold = false) {
        log_ = dir_.path() / "calls.log";
        started_ = dir_.path() / "started";
        release_ = dir_.path() / "release";
        finished_ = dir_.path() / "finished";
        std::filesystem::path script = dir_.path() / "xdg-open";
        {
            std::ofstream out(script);
            // Each line, its end included, is one write(2): openers running at once never split a line.
            out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s' \"$a\n\" >> '" << log_.string() << "'; done\n";
            if (hold) {
                out << "echo $$ >> '" << started_.string() << "'\n"
                    << "i=0; while [ ! -e '" << release_.string() << "' ] && [ $i -lt 200 ]; do sleep 0.05; "
                    << "i=$((i+1)); done\n";
            }
            out << "echo $$ >> '" << finished_.string() << "'\n";
            out << "exit " << exit_status << "\n";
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
    std::vector<std::string> calls() const { return test_support::file_lines(log_); }

    // A holding opener: whether (and how many times) it has started, and letting every run finish.
    bool started() const { return std::filesystem::exists(started_); }
    std::size_t started_count() const { return test_support::file_lines(started_).size(); }
    void release() const { std::ofstream(release_) << "go"; }
    // How many runs have come to their end.
    std::size_t finished_count() const { return test_support::file_lines(finished_).size(); }

  private:
    TempDir dir_;
    std::filesystem::path started_;
    std::filesystem::path release_;
    std::filesystem::path finished_;
    std::filesystem::path log_;
    std::string saved_path_;
};

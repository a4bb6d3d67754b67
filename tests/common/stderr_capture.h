// Captures what the process writes to standard error (fd 2) while it lives, into a temporary file.
#pragma once

#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

class StderrCapture {
  public:
    StderrCapture() {
        char path[] = "/tmp/kavo-stderr-XXXXXX";
        fd_ = ::mkstemp(path);
        path_ = path;
        ::fflush(stderr);
        saved_ = ::dup(2);
        ::dup2(fd_, 2);
    }
    ~StderrCapture() {
        restore();
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Everything written so far.
    std::string text() const {
        std::ifstream in(path_);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        std::stringstream all(text());
        for (std::string line; std::getline(all, line);) result.push_back(line);
        return result;
    }
    // The lines that begin with `prefix`.
    std::vector<std::string> lines_starting_with(std::string_view prefix) const {
        std::vector<std::string> result;
        for (auto& line : lines()) {
            if (line.starts_with(prefix)) result.push_back(line);
        }
        return result;
    }
    // The lines that begin with the client's tag.
    std::vector<std::string> kavo_lines() const { return lines_starting_with("[kavo] "); }

  private:
    void restore() {
        if (saved_ >= 0) {
            ::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
    }
    int fd_ = -1;
    int saved_ = -1;
    std::string path_;
};

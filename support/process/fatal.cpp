#include "support/process/fatal.h"

#include <cstdlib>
#include <cstring>

#include "support/process/fd_write.h"
#include "support/process/thread.h"

namespace support::process {
namespace {

// Source locations are reported relative to the source tree, as they are written in the repository. The
// tree's root is where this file's own path, as the compiler was given it, ends in its place in the tree.
std::string_view relative_source_path(std::string_view file) noexcept {
    constexpr std::string_view self = __FILE__;
    constexpr std::string_view place = "support/process/fatal.cpp";
    if (self.size() >= place.size() && self.substr(self.size() - place.size()) == place) {
        const std::string_view root = self.substr(0, self.size() - place.size());
        if (!root.empty() && file.substr(0, root.size()) == root) file.remove_prefix(root.size());
    }
    return file;
}

}  // namespace

[[noreturn]] void fatal(std::string_view message, std::source_location where) noexcept {
    char head_buffer[1024];
    detail::FixedText head(head_buffer, sizeof head_buffer);
    const std::string_view name = current_thread_name();
    const std::string_view file = relative_source_path(where.file_name());
    head.append("thread '")
        .append(name.data(), name.size())
        .append("' panicked at ")
        .append(file.data(), file.size())
        .append(":")
        .append_number(where.line())
        .append(":\n");
    char newline[] = "\n";
    iovec parts[3] = {
        {const_cast<char*>(head.data()), head.size()},
        {const_cast<char*>(message.data()), message.size()},
        {newline, 1},
    };
    detail::write_all(2, parts, 3);
    std::abort();
}

}  // namespace support::process

// Where the client saves downloads and the installer, and how it picks a file name that clashes with nothing.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

#include "support/core/result.h"

namespace shell {
class ClientHandle;
}

namespace client_kavo_lib {

// The download folder: "Downloads" in the application-data directory, else "Downloads" in $HOME (used as
// it is), else the temporary directory itself. Created with its parents; failures are ignored.
std::filesystem::path resolve_download_dir(const shell::ClientHandle& handle);

// The same choice, given the application-data directory; for callers and tests without a running shell.
std::filesystem::path resolve_download_dir_from(const std::optional<std::filesystem::path>& app_data_dir);

// A path in `dir` at which nothing exists (following links): `name` itself, else "stem (n).ext" for the
// first free n from 1 to 10000, else `name` again. Looks only; creates and reserves nothing.
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view name);

// A file that create_download_file made for one download: its path and a descriptor open for writing,
// closed with the object.
class DownloadFile {
  public:
    DownloadFile(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
    DownloadFile(DownloadFile&& other) noexcept;
    DownloadFile& operator=(DownloadFile&&) = delete;
    DownloadFile(const DownloadFile&) = delete;
    DownloadFile& operator=(const DownloadFile&) = delete;
    ~DownloadFile();

    const std::filesystem::path& path() const { return path_; }
    // Writes all of `data`, again where the system took only part of it.
    support::Status write_all(std::span<const std::byte> data);

  private:
    int fd_;
    std::filesystem::path path_;
};

// Creates a new, empty file in `dir` under the first name of the same sequence as unique_download_path
// (`name`, "stem (1).ext", ... "stem (10000).ext") at which nothing exists, not even a dangling link. The
// file is created exclusively, so the name is this caller's alone from that moment: two downloads of one
// name never share a file, and no existing file is overwritten. Fails with the system's error text when
// a name cannot be created for another reason than being taken, or when all of them are taken.
support::Result<DownloadFile> create_download_file(const std::filesystem::path& dir, std::string_view name);

// The n-th numbered alternative of `name` ("report (2).pdf"); n = 0 gives the name itself.
std::string numbered_file_name(std::string_view name, unsigned n);

}  // namespace client_kavo_lib

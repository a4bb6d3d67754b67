// Where the client saves downloads and the installer, and how it picks a file name that clashes with nothing.
#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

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

// The n-th numbered alternative of `name` ("report (2).pdf"); n = 0 gives the name itself.
std::string numbered_file_name(std::string_view name, unsigned n);

}  // namespace client_kavo_lib

/*
 * Picks the client's download folder and a name in it that clashes with nothing.
 * numbered_file_name builds the sequence `name`, "stem (1).ext", … that unique_download_path only
 * probes with stat and create_download_file claims with an exclusive open.
 * resolve_download_dir_from falls back from the application-data directory to $HOME and then to
 * the temporary directory. DownloadFile owns the descriptor that create_download_file opens,
 * closes it when destroyed, and its write_all loops until every byte is written.
 */
#include "app/src/download_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "shell/client_handle.h"
#include "support/process/os_error.h"

namespace client_kavo_lib {
namespace {

// Highest n tried after the plain name, so each search probes at most 10001 names.
constexpr unsigned kMaxNumberedNames = 10000;
// write(2) took nothing although there was something to write.
constexpr std::string_view kShortWrite = "failed to write whole buffer";

// Copies the value; nullopt when the variable is unset, an empty string when it is set but empty.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) return std::nullopt;
    return std::string(value);
}

// TMPDIR wins whenever it is set, even when empty. Otherwise the per-user directory from confstr
// is used where the platform defines it, and /tmp after that.
std::filesystem::path temporary_dir() {
    if (auto tmpdir = env_value("TMPDIR")) return *tmpdir;
#ifdef _CS_DARWIN_USER_TEMP_DIR
    // The per-user temporary directory that the system reports among its configuration strings.
    char buffer[4096];
    size_t length = confstr(_CS_DARWIN_USER_TEMP_DIR, buffer, sizeof buffer);
    // confstr's length counts the terminating NUL, so length - 1 drops it. Zero means no value and
    // a length above the buffer means truncation, and both fall through to /tmp.
    if (length > 0 && length <= sizeof buffer) return std::string(buffer, length - 1);
#endif
    return "/tmp";
}

// Only a successful stat counts as taken, so a dangling link and any stat failure, permission
// denied included, count as free.
bool is_taken(const std::filesystem::path& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// The last component of `name` read as a path; empty for ".", ".." or separators only.
std::string_view file_name_part(std::string_view name) {
    while (!name.empty() && name.back() == '/') name.remove_suffix(1);
    // Example: "a/b.txt/" loses its trailing slash and then everything up to the last slash,
    // giving "b.txt"; "/" shrinks to "" and stays empty.
    auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
    if (name == "." || name == "..") return {};
    return name;
}

}  // namespace

// Example: with no application-data directory and HOME=/home/u, the folder is /home/u/Downloads.
// The same path is returned whether or not it could be created.
std::filesystem::path resolve_download_dir_from(const std::optional<std::filesystem::path>& app_data_dir) {
    std::filesystem::path folder;
    if (app_data_dir) {
        folder = *app_data_dir / "Downloads";
    } else if (auto home = env_value("HOME")) {
        folder = std::filesystem::path(*home) / "Downloads";
    } else {
        folder = temporary_dir();
    }
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);  // new directories get 0777 before the umask
    return folder;
}

std::filesystem::path resolve_download_dir(const shell::ClientHandle& handle) {
    return resolve_download_dir_from(handle.app_data_dir());
}

// Example: "report.pdf" with 2 gives "report (2).pdf". In ".bashrc" the dot at position 0 is not
// an extension, giving ".bashrc (1)". "b.tar.gz" splits at the last dot into "b.tar (1).gz". For n
// > 0 any directory part is dropped, and an empty last component becomes "download".
std::string numbered_file_name(std::string_view name, unsigned n) {
    if (n == 0) return std::string(name);
    std::string_view file_name = file_name_part(name);
    std::string_view stem = file_name;
    std::string_view extension;  // with its dot, or empty
    auto dot = file_name.rfind('.');
    if (dot != std::string_view::npos && dot > 0) {
        stem = file_name.substr(0, dot);
        extension = file_name.substr(dot);
    }
    std::string result(stem.empty() ? std::string_view("download") : stem);
    result += " (";
    result += std::to_string(n);
    result += ")";
    result += extension;
    return result;
}

// Only looks with stat, so the returned name can be taken by someone else before it is used. When
// all 10001 names are taken, the plain taken path is returned.
std::filesystem::path unique_download_path(const std::filesystem::path& dir, std::string_view name) {
    std::filesystem::path plain = dir / std::string(name);
    if (!is_taken(plain)) return plain;
    for (unsigned n = 1; n <= kMaxNumberedNames; ++n) {
        std::filesystem::path candidate = dir / numbered_file_name(name, n);
        if (!is_taken(candidate)) return candidate;
    }
    return plain;
}

// Leaves -1 behind so the moved-from object's destructor closes nothing.
DownloadFile::DownloadFile(DownloadFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}

DownloadFile::~DownloadFile() {
    if (fd_ >= 0) ::close(fd_);
}

// A write may take only part of the span, and the rest is retried from where it stopped. EINTR
// repeats the call and any other error returns the system's text. A zero-byte write with data left
// returns kShortWrite rather than looping.
support::Status DownloadFile::write_all(std::span<const std::byte> data) {
    while (!data.empty()) {
        ssize_t written = ::write(fd_, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) continue;
            return support::fail(support::process::os_error_text(errno));
        }
        if (written == 0) return support::fail(std::string(kShortWrite));
        data = data.subspan(static_cast<std::size_t>(written));
    }
    return {};
}

// n = 0 tries `name` itself first. Only EEXIST moves on to the next name; any other open error,
// such as a missing folder, stops at once. Permissions start at 0666 before the umask, and once
// all names are taken EEXIST's text is reported.
support::Result<DownloadFile> create_download_file(const std::filesystem::path& dir, std::string_view name) {
    for (unsigned n = 0; n <= kMaxNumberedNames; ++n) {
        std::filesystem::path candidate = dir / numbered_file_name(name, n);
        // O_EXCL: fails on anything at that name, a dangling link included, and never follows a link.
        int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) return DownloadFile(fd, std::move(candidate));
        if (errno != EEXIST) return support::fail(support::process::os_error_text(errno));
    }
    return support::fail(support::process::os_error_text(EEXIST));
}

}  // namespace client_kavo_lib

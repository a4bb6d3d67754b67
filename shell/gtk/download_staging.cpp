#include "shell/gtk/download_staging.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

#include "support/process/os_error.h"

namespace shell::gtk {

namespace {

// The folder's name leaves the download's own name its full length (WebKit adds ".wkdownload" to the
// name it is given, which is short).
constexpr const char* kFolderPattern = ".download-XXXXXX";
constexpr const char* kStagedName = "download";

// What a reservation looks like: the empty regular file the handler created.
bool looks_reserved(const struct stat& info) { return S_ISREG(info.st_mode) && info.st_size == 0; }

// Moves `from` to `to` unless something exists at `to`.
support::Status move_without_replacing(const std::filesystem::path& from, const std::filesystem::path& to) {
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return support::fail(support::process::os_error_text(errno));
    // A file system without the no-replace rename: a new link fails just as well when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0) return support::fail(support::process::os_error_text(errno));
    ::unlink(from.c_str());
    return {};
}

}  // namespace

support::Result<StagedDownload> StagedDownload::begin(const DownloadDestination& destination) {
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(destination.path, error);
    if (error) return support::fail(error.message());
    if (!path.has_filename()) return support::fail("the destination names no file");

    std::optional<FileIdentity> reservation;
    struct stat info;
    if (::lstat(path.c_str(), &info) == 0) {
        if (!destination.reserved || !looks_reserved(info)) return support::fail("the destination is taken");
        reservation = FileIdentity{info.st_dev, info.st_ino};
    } else if (errno != ENOENT) {
        return support::fail(support::process::os_error_text(errno));
    }

    std::string folder = (path.parent_path() / kFolderPattern).string();
    if (!::mkdtemp(folder.data())) {
        const int cause = errno;
        StagedDownload(std::move(path), reservation, {}).abandon();
        return support::fail(support::process::os_error_text(cause));
    }
    return StagedDownload(std::move(path), reservation, std::move(folder));
}

StagedDownload::StagedDownload(StagedDownload&& other) noexcept
    : destination_(std::move(other.destination_)),
      reservation_(std::exchange(other.reservation_, std::nullopt)),
      folder_(std::exchange(other.folder_, {})) {}

StagedDownload::~StagedDownload() {
    if (!folder_.empty() || reservation_) abandon();
}

std::filesystem::path StagedDownload::staged_file() const { return folder_ / kStagedName; }

support::Status StagedDownload::complete() {
    support::Status moved;
    if (reservation_intact()) {
        // The reservation is this download's own: the complete file takes its place in one step.
        if (::rename(staged_file().c_str(), destination_.c_str()) != 0)
            moved = support::fail(support::process::os_error_text(errno));
    } else {
        moved = move_without_replacing(staged_file(), destination_);
    }
    if (!moved) {
        abandon();
        return moved;
    }
    reservation_.reset();
    remove_folder();
    return {};
}

void StagedDownload::abandon() {
    remove_folder();
    if (reservation_intact()) ::unlink(destination_.c_str());
    reservation_.reset();
}

bool StagedDownload::reservation_intact() const {
    if (!reservation_) return false;
    struct stat info;
    return ::lstat(destination_.c_str(), &info) == 0 && looks_reserved(info) &&
           info.st_dev == reservation_->device && info.st_ino == reservation_->inode;
}

void StagedDownload::remove_folder() {
    if (folder_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
    folder_.clear();
}

}  // namespace shell::gtk

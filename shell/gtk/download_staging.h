// Where WebKit writes one download until it is complete: a private folder beside the destination.
//
// WebKit writes a download to "<destination>.wkdownload" and renames it at the end; two downloads given
// one destination share that file, a backup of it ("~") is left behind, and WebKit's clean-up after a
// failure deletes the destination whoever made it. Staged, WebKit sees only a folder of this download's
// own; the file goes to its destination in one rename when it is complete, so an existing file is never
// written over and nothing but the complete file is left in the destination's folder.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>

#include "shell/backend.h"
#include "support/core/result.h"

namespace shell::gtk {

class StagedDownload {
  public:
    // Makes the private folder beside the destination. Fails, leaving everything as it was, when the
    // destination is taken: something exists there and it is not a reservation (an empty regular file
    // that the handler reserved). When the folder cannot be made, a reservation is given up (removed).
    static support::Result<StagedDownload> begin(const DownloadDestination& destination);

    StagedDownload(StagedDownload&& other) noexcept;
    StagedDownload& operator=(StagedDownload&&) = delete;
    StagedDownload(const StagedDownload&) = delete;
    StagedDownload& operator=(const StagedDownload&) = delete;
    // Abandons a download that was neither completed nor abandoned.
    ~StagedDownload();

    // The path to hand to WebKit.
    std::filesystem::path staged_file() const;

    // Moves the complete file to its destination: over the reservation when it is still the handler's
    // empty file, else only where nothing exists. Then removes the private folder. Fails when the file
    // cannot be moved there; the download is then abandoned.
    support::Status complete();
    // Removes the private folder with whatever WebKit left in it, and the reservation when it is still the
    // handler's empty file.
    void abandon();

  private:
    struct FileIdentity {
        dev_t device;
        ino_t inode;
    };

    StagedDownload(std::filesystem::path destination, std::optional<FileIdentity> reservation,
                   std::filesystem::path folder)
        : destination_(std::move(destination)), reservation_(reservation), folder_(std::move(folder)) {}

    bool reservation_intact() const;
    void remove_folder();

    std::filesystem::path destination_;
    std::optional<FileIdentity> reservation_;
    std::filesystem::path folder_;  // empty once removed (or moved from)
};

}  // namespace shell::gtk

/*
 * Finds the application's data directory in the XDG manner: an absolute XDG_DATA_HOME with the
 * identifier appended, otherwise <home>/.local/share/<identifier>. The home directory is HOME, or
 * the user database entry of the real user id when HOME is unset or empty. app_data_dir_for takes
 * every input as an argument, and ClientHandle::app_data_dir reads the environment and the
 * database to supply them. The directory is neither created nor checked.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "shell/client_handle.h"

namespace shell {

namespace {

// An unset variable gives nullopt; a set but empty one gives "", which every caller here treats
// like unset.
std::optional<std::string> env_value(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

// The home directory of the current user's entry in the user database.
std::optional<std::string> passwd_home() {
    // sysconf may give -1 (no suggestion), so the buffer starts at 1024 bytes. Each ERANGE doubles
    // it while it is below 1 MiB: 1024, 2048, … 524288, 1048576. A further ERANGE then reaches the
    // error check and gives nullopt.
    long suggested = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(suggested > 0 ? static_cast<std::size_t>(suggested) : 1024);
    for (;;) {
        passwd entry{};
        passwd* found = nullptr;
        int error = getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found);
        if (error == ERANGE && buffer.size() < (1u << 20)) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        // A null `found` with no error means the user id has no entry.
        if (error != 0 || !found || !found->pw_dir) return std::nullopt;
        return std::string(found->pw_dir);
    }
}

}  // namespace

std::optional<std::filesystem::path> app_data_dir_for(std::string_view identifier,
                                                      const std::optional<std::string>& xdg_data_home,
                                                      const std::optional<std::string>& home,
                                                      const std::optional<std::string>& user_home) {
    // A relative or empty XDG_DATA_HOME is ignored, so "data" falls through to the home-based
    // path.
    if (xdg_data_home && !xdg_data_home->empty()) {
        std::filesystem::path base(*xdg_data_home);
        if (base.is_absolute()) return base / identifier;
    }
    std::optional<std::string> home_dir;
    if (home && !home->empty()) {
        home_dir = home;
    } else if (user_home && !user_home->empty()) {
        home_dir = user_home;
    }
    if (!home_dir) return std::nullopt;
    return std::filesystem::path(*home_dir) / ".local" / "share" / identifier;
}

std::optional<std::filesystem::path> ClientHandle::app_data_dir() const {
    auto home = env_value("HOME");
    std::optional<std::string> user_home;
    // The user database is read only when HOME is missing or empty, so a set HOME always wins.
    if (!home || home->empty()) user_home = passwd_home();
    return app_data_dir_for(context().application.identifier, env_value("XDG_DATA_HOME"), home, user_home);
}

}  // namespace shell

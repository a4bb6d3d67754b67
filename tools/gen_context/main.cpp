// gen_context: turns the client's configuration, the permission manifests and the capabilities into C++
// (the definitions declared in app/src/context/context_data.h). Any fault in the data stops the build with
// a message naming the file and the place.
//
//   gen_context --config app/config.json --manifest F ... --capability F ...
//               [--setting NAME=VALUE ...] --output context_data.cpp

#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "support/glob/glob.h"
#include "support/urlpattern/permission_pattern.h"
#include "tools/gen_context/capability_file.h"
#include "tools/gen_context/config_file.h"
#include "tools/gen_context/context_source.h"
#include "tools/gen_context/manifest_file.h"
#include "tools/gen_context/png_icon.h"
#include "tools/gen_context/resolve.h"

namespace gen_context {
namespace {

// Values collected from the command line. Manifest and capability paths keep their command-line
// order, and a repeated --setting NAME replaces the earlier value.
struct Arguments {
    std::string config;
    std::vector<std::string> manifests;
    std::vector<std::string> capabilities;
    Substitutions settings;
    std::string output;
};

// Every option takes exactly one value, so arguments are always consumed in pairs. A value that
// itself begins with "--" is still taken as the value, not as the next option.
support::Result<Arguments> parse_arguments(int argc, char** argv) {
    Arguments args;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        // An option given last with nothing after it fails here, before its name is even checked.
        if (i + 1 >= argc) return support::fail("option " + option + " needs a value");
        std::string value = argv[++i];
        if (option == "--config") {
            args.config = value;
        } else if (option == "--manifest") {
            args.manifests.push_back(value);
        } else if (option == "--capability") {
            args.capabilities.push_back(value);
        } else if (option == "--setting") {
            auto eq = value.find('=');
            if (eq == std::string::npos) return support::fail("--setting expects NAME=VALUE, got " + value);
            // Only the first "=" splits, so "A=b=c" sets A to "b=c". An empty NAME, as in "=x", is
            // accepted.
            args.settings[value.substr(0, eq)] = value.substr(eq + 1);
        } else if (option == "--output") {
            args.output = value;
        } else {
            return support::fail("unknown option " + option);
        }
    }
    // Manifests may be omitted entirely, but at least one capability is required along with the
    // config and output paths.
    if (args.config.empty() || args.output.empty() || args.capabilities.empty()) {
        return support::fail(
            "usage: gen_context --config FILE --manifest FILE... --capability FILE... "
            "[--setting NAME=VALUE]... --output FILE");
    }
    return args;
}

// Every pattern is compiled as the running client will compile it, so a bad one fails here, not at start.
support::Status check_patterns(const std::vector<Capability>& capabilities) {
    for (const auto& capability : capabilities) {
        for (const auto* list : {&capability.windows, &capability.webviews}) {
            for (const auto& pattern : *list) {
                if (auto glob = support::glob::Glob::compile(pattern); !glob) {
                    return support::fail(capability.file + ": the label pattern \"" + pattern +
                                         "\" does not compile: " + glob.error());
                }
            }
        }
        for (const auto& pattern : capability.remote) {
            if (auto compiled = support::urlpattern::compile_permission_pattern(pattern); !compiled) {
                return support::fail(capability.file + ": the URL pattern \"" + pattern +
                                     "\" does not compile: " + compiled.error());
            }
        }
    }
    return {};
}

support::Status run(int argc, char** argv) {
    auto args = parse_arguments(argc, argv);
    if (!args) return support::fail(args.error());

    auto config = read_config(args->config);
    if (!config) return support::fail(config.error());
    // The icon path comes from the configuration, so the configuration has to be read first.
    auto icon = read_png_rgba(config->default_window_icon);
    if (!icon) return support::fail(icon.error());

    Manifests manifests;
    for (const auto& file : args->manifests) {
        auto manifest = read_manifest(file);
        if (!manifest) return support::fail(manifest.error());
        std::string name = manifest->name;
        // Manifests are keyed by the name inside each file, not by path. The name is copied before
        // the move so the error message can still use it.
        auto [it, added] = manifests.try_emplace(name, std::move(*manifest));
        if (!added)
            return support::fail(file + ": the manifest \"" + name + "\" is also defined in " +
                                 it->second.file);
    }
    // Group members may point into other manifests, so they can only be checked once every
    // manifest is loaded.
    if (auto checked = check_group_members(manifests); !checked) return checked;

    std::vector<Capability> capabilities;
    for (const auto& file : args->capabilities) {
        // The --setting values are handed to every capability read, so each capability sees the
        // same substitutions.
        auto capability = read_capability(file, args->settings);
        if (!capability) return support::fail(capability.error());
        // A linear scan over the capabilities already read. The message names the later file and
        // the earlier one that first defined the identifier.
        for (const auto& other : capabilities) {
            if (other.identifier == capability->identifier) {
                return support::fail(file + ": the capability \"" + other.identifier +
                                     "\" is also defined in " + other.file);
            }
        }
        capabilities.push_back(std::move(*capability));
    }
    // Patterns are checked before resolution, so a bad pattern is reported even if the rest would
    // also fail.
    if (auto checked = check_patterns(capabilities); !checked) return checked;

    auto resolved = resolve_permissions(manifests, capabilities);
    if (!resolved) return support::fail(resolved.error());

    // The whole source is built in memory before anything touches the disk.
    const std::string source = context_source(*config, manifests, *resolved, *icon);
    // Written beside the target and renamed, so an interrupted run never leaves half a file behind.
    const std::string temporary = args->output + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << source;
        // The stream state reflects a failed open as well as a failed write, so this one check
        // covers both. The scope closes the file before the rename.
        if (!out.flush()) return support::fail(temporary + ": cannot be written");
    }
    // If the rename fails, the temporary file is left where it is.
    if (std::rename(temporary.c_str(), args->output.c_str()) != 0) {
        return support::fail(args->output + ": cannot be written");
    }
    return {};
}

}  // namespace
}  // namespace gen_context

int main(int argc, char** argv) {
    // Every failure travels back as one message and is printed once, with exit status 1.
    auto done = gen_context::run(argc, argv);
    if (!done) {
        std::cerr << "gen_context: error: " << done.error() << "\n";
        return 1;
    }
    return 0;
}

/*
 * Converts the generated permission tables into the shell's PermissionData and into manifest
 * records. build_permission_data first compiles the page contexts. It then compiles the allowed
 * table and the denied table with one GrantCompiler, so both tables share its cache of compiled
 * grant lists. Finally it checks that every global scope entry holds one JSON value. The first
 * failure stops the build and is returned as an error. permission_manifests copies the manifests
 * without checking them.
 */
#include "app/src/context/permission_data.h"

#include <map>
#include <memory>

#include "support/glob/glob.h"
#include "support/json/json_reader.h"
#include "support/urlpattern/permission_pattern.h"

namespace client_kavo_lib {

namespace {

using context_data::Texts;

// Copies each view into an owning string, keeping the order and any duplicates.
std::vector<std::string> to_strings(Texts texts) { return {texts.begin(), texts.end()}; }

// An absent list stays absent, which is distinct from a present but empty list.
std::optional<std::vector<std::string>> to_optional_strings(const std::optional<Texts>& texts) {
    if (!texts) return std::nullopt;
    return to_strings(*texts);
}

// Scope entries go to the plugins as texts: each must be one JSON value.
support::Result<std::vector<std::string>> scope_entries(Texts texts) {
    // An entry passes only when the reader can skip one value and then finish. The first entry
    // that fails is quoted in the error, and the list is copied only after every entry has passed.
    for (std::string_view text : texts) {
        support::json::Reader reader(text);
        if (!reader.skip_value() || !reader.finish())
            return support::fail("scope entry is not valid JSON: " + std::string(text));
    }
    return to_strings(texts);
}

PermissionGroup to_group(const context_data::GroupData& group) {
    return {std::string(group.identifier), std::string(group.description), to_strings(group.members)};
}

PermissionManifest to_manifest(const context_data::ManifestData& data) {
    PermissionManifest manifest;
    if (data.default_group) manifest.default_group = to_group(*data.default_group);
    // Rules and groups are keyed by identifier through insert_or_assign, so a repeated identifier
    // keeps its last definition.
    for (const auto& rule_data : data.rules) {
        PermissionRule rule;
        rule.identifier = rule_data.identifier;
        rule.version = rule_data.version;
        if (rule_data.description) rule.description = std::string(*rule_data.description);
        rule.allowed_commands = to_strings(rule_data.allowed_commands);
        rule.denied_commands = to_strings(rule_data.denied_commands);
        rule.scope_allow = to_optional_strings(rule_data.scope_allow);
        rule.scope_deny = to_optional_strings(rule_data.scope_deny);
        manifest.rules.insert_or_assign(rule.identifier, std::move(rule));
    }
    for (const auto& group : data.groups)
        manifest.groups.insert_or_assign(std::string(group.identifier), to_group(group));
    return manifest;
}

// Compiles the patterns in order and stops at the first one that fails, returning that error
// alone.
support::Result<std::vector<support::glob::Glob>> compile_globs(Texts patterns) {
    std::vector<support::glob::Glob> globs;
    globs.reserve(patterns.size());
    for (std::string_view pattern : patterns) {
        auto glob = support::glob::Glob::compile(pattern);
        if (!glob) return support::fail(glob.error());
        globs.push_back(std::move(*glob));
    }
    return globs;
}

support::Result<std::vector<shell::PageContext>> compile_page_contexts(
    std::span<const context_data::PageContextData> contexts) {
    std::vector<shell::PageContext> compiled;
    compiled.reserve(contexts.size());
    for (const auto& context : contexts) {
        // Every source entry yields exactly one compiled entry, so the GrantData::page_context
        // indices stay valid for the compiled vector. A remote pattern is compiled once here, and
        // its shared_ptr is shared by every grant that names that context.
        if (context.local) {
            compiled.push_back(shell::PageContext::local_pages());
            continue;
        }
        auto pattern = support::urlpattern::compile_permission_pattern(context.pattern);
        if (!pattern) return support::fail(pattern.error());
        compiled.push_back(shell::PageContext::remote(
            std::string(context.pattern),
            std::make_shared<const support::urlpattern::UrlPattern>(std::move(*pattern))));
    }
    return compiled;
}

// The grant lists of one table. Keys that share a grant list in the generated data (here every key) share
// the work of compiling it; each key still gets its own copy of the grants.
class GrantCompiler {
  public:
    // Keeps only a reference to the compiled contexts, so they must outlive the compiler, as they
    // do in build_permission_data.
    explicit GrantCompiler(const std::vector<shell::PageContext>& contexts) : contexts_(contexts) {}

    // A repeated key keeps its last grant list. A failure is prefixed with the command key, as in
    // "<key>: grant names no page context".
    support::Result<shell::CommandTable> table(std::span<const context_data::CommandData> commands) {
        shell::CommandTable table;
        for (const auto& command : commands) {
            auto grants = grants_of(command.grants);
            if (!grants) return support::fail(std::string(command.key) + ": " + grants.error());
            // Each key gets its own copy of the cached vector.
            table.insert_or_assign(std::string(command.key), **grants);
        }
        return table;
    }

  private:
    support::Result<const std::vector<shell::CommandGrant>*> grants_of(
        std::span<const context_data::GrantData> data) {
        // The cache is keyed by the address of the grant array. Keys that point at the same
        // generated array compile it once; equal contents stored at different addresses are
        // compiled separately.
        auto cached = cache_.find(data.data());
        if (cached != cache_.end()) return &cached->second;
        std::vector<shell::CommandGrant> grants;
        grants.reserve(data.size());
        for (const auto& grant_data : data) {
            // An index past the compiled contexts fails the whole table rather than being skipped.
            if (grant_data.page_context >= contexts_.size())
                return support::fail("grant names no page context");
            auto windows = compile_globs(grant_data.window_globs);
            if (!windows) return support::fail(windows.error());
            auto webviews = compile_globs(grant_data.webview_globs);
            if (!webviews) return support::fail(webviews.error());
            grants.push_back(shell::CommandGrant{contexts_[grant_data.page_context], std::move(*windows),
                                                 std::move(*webviews)});
        }
        // A list that failed is never cached, because the function returns before reaching
        // emplace. std::map does not move its nodes on insertion, so the returned pointer stays
        // valid while the cache grows.
        return &cache_.emplace(data.data(), std::move(grants)).first->second;
    }

    const std::vector<shell::PageContext>& contexts_;
    std::map<const context_data::GrantData*, std::vector<shell::CommandGrant>> cache_;
};

}  // namespace

// The allowed table is compiled before the denied table, so an error in the allowed table is
// reported without the denied table being looked at.
support::Result<shell::PermissionData> build_permission_data(const context_data::PermissionSource& source) {
    shell::PermissionData data;
    auto contexts = compile_page_contexts(source.page_contexts);
    if (!contexts) return support::fail(contexts.error());
    GrantCompiler compiler(*contexts);
    auto allowed = compiler.table(source.allowed);
    if (!allowed) return support::fail(allowed.error());
    data.allowed = std::move(*allowed);
    auto denied = compiler.table(source.denied);
    if (!denied) return support::fail(denied.error());
    data.denied = std::move(*denied);

    // Scopes are keyed by manifest name, and a repeated name keeps the last scope. The entry texts
    // are stored exactly as given once they pass the JSON check.
    for (const auto& scope_data : source.global_scopes) {
        shell::Scope scope;
        auto allow = scope_entries(scope_data.allow);
        if (!allow) return support::fail(allow.error());
        scope.allow = std::move(*allow);
        auto deny = scope_entries(scope_data.deny);
        if (!deny) return support::fail(deny.error());
        scope.deny = std::move(*deny);
        data.global_scopes.insert_or_assign(std::string(scope_data.manifest), std::move(scope));
    }
    data.check_own_commands = source.check_own_commands;
    return data;
}

// Manifests are keyed by name, and a repeated name keeps the last one. Unlike
// build_permission_data, nothing here is validated.
PermissionManifests permission_manifests() {
    PermissionManifests manifests;
    for (const auto& manifest_data : context_data::kPermissions.manifests)
        manifests.insert_or_assign(std::string(manifest_data.name), to_manifest(manifest_data));
    return manifests;
}

}  // namespace client_kavo_lib

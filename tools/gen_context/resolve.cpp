/*
 * Expands permission references through the manifests into rule lists and turns those into
 * per-command grant tables. Expander walks groups recursively, keeps a stack of open group names
 * to catch cycles, and keeps a seen set so each rule is collected once per expander.
 * check_group_members uses it only to validate every group. resolve_permissions uses one expander
 * per capability and keeps its rules. Page contexts are pooled across all capabilities, and each
 * grant refers to one by index.
 */
#include "tools/gen_context/resolve.h"

#include <algorithm>
#include <set>
#include <utility>

namespace gen_context {

namespace {

struct Reference {
    std::string manifest;
    std::string identifier;
};

// "core:window:default" names "default" in "core:window"; a bare identifier names one of `current`.
Reference split_reference(const std::string& reference, const std::string& current) {
    // Splitting at the last colon turns "core:window:default" into manifest "core:window" and
    // "default", while "core:window" alone becomes manifest "core" and identifier "window".
    std::size_t colon = reference.rfind(':');
    if (colon == std::string::npos) return {current, reference};
    return {reference.substr(0, colon), reference.substr(colon + 1)};
}

struct RuleRef {
    const Manifest* manifest;
    const Rule* rule;
};

class Expander {
  public:
    // Only a reference is held, so the manifests must outlive the expander and the RuleRef
    // pointers it collects.
    explicit Expander(const Manifests& manifests) : manifests_(manifests) {}

    // Appends the rules that `reference` stands for, each once, in the order first met.
    support::Status expand(const std::string& reference, const std::string& current,
                           const std::string& where) {
        Reference target = split_reference(reference, current);
        auto manifest = manifests_.find(target.manifest);
        if (manifest == manifests_.end()) {
            return support::fail(where + ": \"" + reference + "\" names the manifest \"" + target.manifest +
                                 "\", which does not exist");
        }
        const Manifest& m = manifest->second;
        // For example, "core:window:allow-title". The same rule reached by a bare or a qualified
        // reference gets the same full name.
        const std::string full = m.name + ":" + target.identifier;
        // The stack holds only groups still being expanded, so a group reached twice along
        // separate branches is not a cycle. A real cycle reports a chain such as "a:x -> a:y ->
        // a:x".
        if (std::find(stack_.begin(), stack_.end(), full) != stack_.end()) {
            std::string chain;
            for (const auto& item : stack_) chain += item + " -> ";
            return support::fail(where + ": permission groups include each other: " + chain + full);
        }

        const Group* group = nullptr;
        // "default" is tested before the groups and rules, which read_manifest keeps from using
        // that name.
        if (target.identifier == "default") {
            if (!m.default_group) {
                return support::fail(where + ": \"" + reference + "\" names the default group of \"" +
                                     m.name + "\", which has none");
            }
            group = &*m.default_group;
        } else if (auto g = m.groups.find(target.identifier); g != m.groups.end()) {
            group = &g->second;
        } else if (auto r = m.rules.find(target.identifier); r != m.rules.end()) {
            // A rule already collected by this expander is skipped, keeping the first-met order.
            // Rules are leaves and never enter the stack.
            if (seen_.insert(full).second) rules_.push_back({&m, &r->second});
            return {};
        } else {
            return support::fail(where + ": \"" + reference + "\" names no rule or group of the manifest \"" +
                                 m.name + "\" (" + m.file + ")");
        }

        stack_.push_back(full);
        for (const auto& member : group->members) {
            // A member's bare identifier resolves against this group's manifest, not the caller's.
            // The message place names the group that holds it.
            auto done = expand(member, m.name, m.file + ": group \"" + group->identifier + "\"");
            if (!done) return done;
        }
        stack_.pop_back();
        return {};
    }

    const std::vector<RuleRef>& rules() const { return rules_; }

  private:
    const Manifests& manifests_;
    std::vector<std::string> stack_;
    std::set<std::string> seen_;
    std::vector<RuleRef> rules_;
};

// A linear search, so equal contexts share an index. Two capabilities both listing local pages
// both refer to entry 0 if it was added first.
std::size_t page_context_index(ResolvedPermissions& resolved, PageContextSpec context) {
    auto it = std::find(resolved.page_contexts.begin(), resolved.page_contexts.end(), context);
    if (it != resolved.page_contexts.end())
        return static_cast<std::size_t>(it - resolved.page_contexts.begin());
    resolved.page_contexts.push_back(std::move(context));
    return resolved.page_contexts.size() - 1;
}

}  // namespace

// ("core:window", "close") gives "plugin:window|close", ("fs", "read") gives "plugin:fs|read", and
// a command of the client's own manifest stays "close".
std::string command_key(const std::string& manifest_name, const std::string& command) {
    if (manifest_name == kAppManifestName) return command;
    std::string_view plugin = manifest_name;
    if (plugin.starts_with("core:")) plugin.remove_prefix(5);
    return "plugin:" + std::string(plugin) + "|" + command;
}

support::Status check_group_members(const Manifests& manifests) {
    for (const auto& [name, manifest] : manifests) {
        std::vector<const Group*> groups;
        if (manifest.default_group) groups.push_back(&*manifest.default_group);
        for (const auto& [id, group] : manifest.groups) groups.push_back(&group);
        for (const Group* group : groups) {
            // Each group gets a fresh expander, so a group already checked as a member of another
            // is checked again on its own.
            Expander expander(manifests);
            for (const auto& member : group->members) {
                auto done =
                    expander.expand(member, name, manifest.file + ": group \"" + group->identifier + "\"");
                if (!done) return done;
            }
        }
    }
    return {};
}

support::Result<ResolvedPermissions> resolve_permissions(const Manifests& manifests,
                                                         const std::vector<Capability>& capabilities) {
    ResolvedPermissions resolved;
    // The client's own commands go through the check from its local pages too, because it declares
    // permissions for them.
    resolved.check_own_commands = manifests.contains(kAppManifestName);

    std::set<std::string> scoped_rules;  // a rule's scope joins its manifest's once, however often granted
    for (const auto& capability : capabilities) {
        // A fresh expander per capability means a rule granted by two capabilities is collected by
        // each and receives both capabilities' grants.
        Expander expander(manifests);
        for (const auto& permission : capability.permissions) {
            // Bare references in a capability resolve against the client's own manifest.
            auto done = expander.expand(permission, kAppManifestName, capability.file);
            if (!done) return support::fail(done.error());
        }

        std::vector<GrantSpec> grants;
        auto add_grant = [&](PageContextSpec context) {
            grants.push_back(
                {page_context_index(resolved, std::move(context)), capability.windows, capability.webviews});
        };
        // Local comes first, then the remote patterns in order, and the grants list keeps that
        // order.
        if (capability.local) add_grant({true, {}});
        for (const auto& pattern : capability.remote) add_grant({false, pattern});

        // These sets stop a command allowed by two rules of the same capability from receiving
        // this capability's grants twice. Lists for the same key still grow across capabilities.
        std::set<std::string> allowed_here;
        std::set<std::string> denied_here;
        for (const RuleRef& ref : expander.rules()) {
            const Rule& rule = *ref.rule;
            const bool names_commands = !rule.allowed_commands.empty() || !rule.denied_commands.empty();
            // Presence is tested, not content, so a rule with "scope": {"allow": []} counts as
            // carrying scope.
            const bool has_scope = rule.scope_allow || rule.scope_deny;
            if (names_commands && has_scope) {
                return support::fail(ref.manifest->file + ": the rule \"" + rule.identifier +
                                     "\" names commands and carries scope entries; per-command scopes are "
                                     "not supported");
            }
            for (const auto& command : rule.allowed_commands) {
                std::string key = command_key(ref.manifest->name, command);
                if (allowed_here.insert(key).second) {
                    auto& list = resolved.allowed[key];
                    // The same grants vector is appended for every command of every rule of this
                    // capability.
                    list.insert(list.end(), grants.begin(), grants.end());
                }
            }
            for (const auto& command : rule.denied_commands) {
                std::string key = command_key(ref.manifest->name, command);
                if (denied_here.insert(key).second) {
                    auto& list = resolved.denied[key];
                    list.insert(list.end(), grants.begin(), grants.end());
                }
            }
            // The key is the manifest and rule names, so a scoped rule granted again by a later
            // capability adds its entries only once.
            if (has_scope && scoped_rules.insert(ref.manifest->name + ":" + rule.identifier).second) {
                ScopeSpec& scope = resolved.global_scopes[ref.manifest->name];
                if (rule.scope_allow)
                    scope.allow.insert(scope.allow.end(), rule.scope_allow->begin(), rule.scope_allow->end());
                if (rule.scope_deny)
                    scope.deny.insert(scope.deny.end(), rule.scope_deny->begin(), rule.scope_deny->end());
            }
        }
    }
    return resolved;
}

}  // namespace gen_context

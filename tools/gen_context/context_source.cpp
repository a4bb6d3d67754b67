#include "tools/gen_context/context_source.h"

#include <map>
#include <optional>
#include <vector>

#include "tools/gen_context/cpp_source.h"

namespace gen_context {

namespace {

// Collects the named arrays that the final definitions refer to; equal lists are written once.
class Declarations {
  public:
    // A span expression for the list: "{}" when empty, else the name of its array.
    std::string texts(const std::vector<std::string>& list) {
        if (list.empty()) return "{}";
        auto [it, added] = text_lists_.try_emplace(list, "kTexts" + std::to_string(text_lists_.size()));
        if (added) {
            out_ += "constexpr std::string_view " + it->second + "[] = {";
            for (std::size_t i = 0; i < list.size(); ++i)
                out_ += (i ? ", " : "") + cpp_string(list[i]) + "sv";
            out_ += "};\n";
        }
        return it->second;
    }

    // An optional list, such as a rule's scope entries: present and empty is not absent.
    std::string optional_texts(const std::optional<std::vector<std::string>>& list) {
        if (!list) return "std::nullopt";
        return "Texts(" + (list->empty() ? std::string("Texts{}") : texts(*list)) + ")";
    }

    std::string grants(const std::vector<GrantSpec>& list) {
        auto [it, added] = grant_lists_.try_emplace(list, "kGrants" + std::to_string(grant_lists_.size()));
        if (added) {
            std::string body;
            for (const auto& grant : list) {
                body += "    {" + std::to_string(grant.page_context) + ", " + texts(grant.windows) + ", " +
                        texts(grant.webviews) + "},\n";
            }
            out_ += "constexpr GrantData " + it->second + "[] = {\n" + body + "};\n";
        }
        return it->second;
    }

    // A named array of the given element type, or "{}" when there are no items.
    std::string array(const std::string& type, const std::string& name,
                      const std::vector<std::string>& items) {
        if (items.empty()) return "{}";
        out_ += "constexpr " + type + " " + name + "[] = {\n";
        for (const auto& item : items) out_ += "    " + item + ",\n";
        out_ += "};\n";
        return name;
    }

    void raw(const std::string& text) { out_ += text; }
    const std::string& text() const { return out_; }

  private:
    std::string out_;
    std::map<std::vector<std::string>, std::string> text_lists_;
    std::map<std::vector<GrantSpec>, std::string> grant_lists_;
};

std::string optional_text(const std::optional<std::string>& text) {
    return text ? cpp_string(*text) + "sv" : "std::nullopt";
}

std::string rule_item(Declarations& decls, const Rule& rule) {
    return "{" + cpp_string(rule.identifier) + "sv, " +
           (rule.version ? std::to_string(*rule.version) + "u" : std::string("std::nullopt")) + ", " +
           optional_text(rule.description) + ", " + decls.texts(rule.allowed_commands) + ", " +
           decls.texts(rule.denied_commands) + ", " + decls.optional_texts(rule.scope_allow) + ", " +
           decls.optional_texts(rule.scope_deny) + "}";
}

std::string group_item(Declarations& decls, const Group& group) {
    return "GroupData{" + cpp_string(group.identifier) + "sv, " + cpp_string(group.description) + "sv, " +
           decls.texts(group.members) + "}";
}

std::string command_table(Declarations& decls, const std::string& name,
                          const std::map<std::string, std::vector<GrantSpec>>& table) {
    std::vector<std::string> items;
    for (const auto& [key, grants] : table)
        items.push_back("{" + cpp_string(key) + "sv, " + decls.grants(grants) + "}");
    return decls.array("CommandData", name, items);
}

std::string permission_source(Declarations& decls, const Manifests& manifests,
                              const ResolvedPermissions& permissions) {
    std::vector<std::string> manifest_items;
    std::size_t index = 0;
    for (const auto& [name, manifest] : manifests) {
        std::vector<std::string> rules;
        for (const auto& [id, rule] : manifest.rules) rules.push_back(rule_item(decls, rule));
        std::string rules_name = decls.array("RuleData", "kRules" + std::to_string(index), rules);
        std::vector<std::string> groups;
        for (const auto& [id, group] : manifest.groups) groups.push_back(group_item(decls, group));
        std::string groups_name = decls.array("GroupData", "kGroups" + std::to_string(index), groups);
        std::string default_group =
            manifest.default_group ? group_item(decls, *manifest.default_group) : std::string("std::nullopt");
        manifest_items.push_back("{" + cpp_string(name) + "sv, " + default_group + ", " + rules_name + ", " +
                                 groups_name + "}");
        ++index;
    }
    std::string manifests_name = decls.array("ManifestData", "kManifests", manifest_items);

    std::vector<std::string> contexts;
    for (const auto& context : permissions.page_contexts) {
        contexts.push_back(std::string("{") + (context.local ? "true" : "false") + ", " +
                           cpp_string(context.pattern) + "sv}");
    }
    std::string contexts_name = decls.array("PageContextData", "kPageContexts", contexts);
    std::string allowed_name = command_table(decls, "kAllowed", permissions.allowed);
    std::string denied_name = command_table(decls, "kDenied", permissions.denied);

    std::vector<std::string> scopes;
    for (const auto& [manifest, scope] : permissions.global_scopes) {
        scopes.push_back("{" + cpp_string(manifest) + "sv, " + decls.texts(scope.allow) + ", " +
                         decls.texts(scope.deny) + "}");
    }
    std::string scopes_name = decls.array("GlobalScopeData", "kGlobalScopes", scopes);

    return "{" + manifests_name + ", " + contexts_name + ", " + allowed_name + ", " + denied_name + ", " +
           scopes_name + ", " + (permissions.check_own_commands ? "true" : "false") + "}";
}

}  // namespace

std::string context_source(const ConfigSpec& config, const Manifests& manifests,
                           const ResolvedPermissions& permissions, const RgbaImage& icon) {
    Declarations decls;
    std::string icons = decls.texts(config.bundle_icons);
    decls.raw("constexpr std::uint8_t kIconRgba[] = " + cpp_byte_list(icon.rgba, "    ") + ";\n");
    std::string permission_data = permission_source(decls, manifests, permissions);

    std::string out =
        "// Generated by tools/gen_context from app/config.json, the permission manifests and the\n"
        "// capabilities. Do not edit: change those files and rebuild.\n"
        "#include \"app/src/context/context_data.h\"\n\n"
        "namespace client_kavo_lib::context_data {\n\n"
        "namespace {\n\n"
        "using namespace std::string_view_literals;\n\n";
    out += decls.text();
    out += "\n}  // namespace\n\n";

    out += "constinit const ConfigData kConfig = {\n";
    out += "    .product_name = " + cpp_string(config.product_name) + "sv,\n";
    out += "    .version = " + cpp_string(config.version) + "sv,\n";
    out += "    .identifier = " + cpp_string(config.identifier) + "sv,\n";
    out += "    .dev_url = " + cpp_string(config.dev_url) + "sv,\n";
    out += "    .frontend_dist = " + cpp_string(config.frontend_dist) + "sv,\n";
    out += "    .bundle_icons = " + icons + ",\n";
    out += "    .macos_minimum_system_version = " + cpp_string(config.macos_minimum_system_version) + "sv,\n";
    out += "    .ios_minimum_system_version = " + cpp_string(config.ios_minimum_system_version) + "sv,\n";
    out += "    .rpm_release = " + cpp_string(config.rpm_release) + "sv,\n";
    out += "    .dmg = {" + std::to_string(config.dmg_window_width) + ", " +
           std::to_string(config.dmg_window_height) + ", " + std::to_string(config.dmg_app_x) + ", " +
           std::to_string(config.dmg_app_y) + ", " + std::to_string(config.dmg_applications_folder_x) + ", " +
           std::to_string(config.dmg_applications_folder_y) + "},\n";
    out += "    .csp = " + optional_text(config.csp) + ",\n";
    out += std::string("    .extra_headers = ") + (config.extra_headers ? "true" : "false") + ",\n";
    out += std::string("    .with_global_page_api = ") + (config.with_global_page_api ? "true" : "false") +
           ",\n";
    out += std::string("    .macos_private_api = ") + (config.macos_private_api ? "true" : "false") + ",\n";
    out += "};\n\n";

    out += "constinit const PackageData kPackage = {\n";
    out += "    .name = " + cpp_string(config.package.name) + "sv,\n";
    out += "    .version = " + cpp_string(config.version) + "sv,\n";
    out += "    .authors = " + cpp_string(config.package.authors) + "sv,\n";
    out += "    .description = " + cpp_string(config.package.description) + "sv,\n";
    out += "    .package_name = " + cpp_string(config.package.package_name) + "sv,\n";
    out += "};\n\n";

    out += "constinit const IconData kDefaultWindowIcon = {" + std::to_string(icon.width) + ", " +
           std::to_string(icon.height) + ", kIconRgba};\n\n";
    out += "constinit const PermissionSource kPermissions = " + permission_data + ";\n\n";
    out += "}  // namespace client_kavo_lib::context_data\n";
    return out;
}

}  // namespace gen_context

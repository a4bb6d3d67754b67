// The permission data as the build resolves it: the table of allowed commands, the scopes, the manifests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/src/context/service_host.h"
#include "tests/context/client_context.h"

namespace client_kavo_lib {
namespace {

// Written out independently of the data files: the commands the client's capability must reach.
const std::vector<std::string> kExpectedKeys = {
    "get_update_info",
    "open_external_url",
    "plugin:app|bundle_type",
    "plugin:app|identifier",
    "plugin:app|name",
    "plugin:app|register_listener",
    "plugin:app|remove_listener",
    "plugin:app|supports_multiple_windows",
    "plugin:app|toolkit_version",
    "plugin:app|version",
    "plugin:event|emit",
    "plugin:event|emit_to",
    "plugin:event|listen",
    "plugin:event|unlisten",
    "plugin:image|from_bytes",
    "plugin:image|from_path",
    "plugin:image|new",
    "plugin:image|rgba",
    "plugin:image|size",
    "plugin:menu|append",
    "plugin:menu|create_default",
    "plugin:menu|get",
    "plugin:menu|insert",
    "plugin:menu|is_checked",
    "plugin:menu|is_enabled",
    "plugin:menu|items",
    "plugin:menu|new",
    "plugin:menu|popup",
    "plugin:menu|prepend",
    "plugin:menu|remove",
    "plugin:menu|remove_at",
    "plugin:menu|set_accelerator",
    "plugin:menu|set_as_app_menu",
    "plugin:menu|set_as_help_menu_for_nsapp",
    "plugin:menu|set_as_window_menu",
    "plugin:menu|set_as_windows_menu_for_nsapp",
    "plugin:menu|set_checked",
    "plugin:menu|set_enabled",
    "plugin:menu|set_icon",
    "plugin:menu|set_text",
    "plugin:menu|text",
    "plugin:opener|open_url",
    "plugin:opener|reveal_item_in_dir",
    "plugin:path|basename",
    "plugin:path|dirname",
    "plugin:path|extname",
    "plugin:path|is_absolute",
    "plugin:path|join",
    "plugin:path|normalize",
    "plugin:path|resolve",
    "plugin:path|resolve_directory",
    "plugin:resources|close",
    "plugin:tray|get_by_id",
    "plugin:tray|new",
    "plugin:tray|remove_by_id",
    "plugin:tray|set_icon",
    "plugin:tray|set_icon_as_template",
    "plugin:tray|set_icon_with_as_template",
    "plugin:tray|set_menu",
    "plugin:tray|set_show_menu_on_left_click",
    "plugin:tray|set_temp_dir_path",
    "plugin:tray|set_title",
    "plugin:tray|set_tooltip",
    "plugin:tray|set_visible",
    "plugin:webview|get_all_webviews",
    "plugin:webview|internal_toggle_devtools",
    "plugin:webview|webview_position",
    "plugin:webview|webview_size",
    "plugin:window|activity_name",
    "plugin:window|available_monitors",
    "plugin:window|current_monitor",
    "plugin:window|cursor_position",
    "plugin:window|get_all_windows",
    "plugin:window|inner_position",
    "plugin:window|inner_size",
    "plugin:window|internal_toggle_maximize",
    "plugin:window|is_always_on_top",
    "plugin:window|is_closable",
    "plugin:window|is_decorated",
    "plugin:window|is_enabled",
    "plugin:window|is_focused",
    "plugin:window|is_fullscreen",
    "plugin:window|is_maximizable",
    "plugin:window|is_maximized",
    "plugin:window|is_minimizable",
    "plugin:window|is_minimized",
    "plugin:window|is_resizable",
    "plugin:window|is_visible",
    "plugin:window|monitor_from_point",
    "plugin:window|outer_position",
    "plugin:window|outer_size",
    "plugin:window|primary_monitor",
    "plugin:window|scale_factor",
    "plugin:window|scene_identifier",
    "plugin:window|theme",
    "plugin:window|title",
    "print_page",
    "resize_update_window",
    "start_update_download",
};

// Each test reads the resolved permission data and the manifests only through these two static
// accessors, which forward to the testing helpers; the fixture builds and changes nothing itself.
class PermissionTable : public ::testing::Test {
  protected:
    // The client context's resolved permissions: the allowed command table, the denied table, the
    // global scopes and the check_own_commands flag.
    static const shell::PermissionData& data() { return testing::client_context().permissions; }
    static const PermissionManifests& manifests() { return testing::manifests(); }
};

// Copies the keys in the table's own iteration order and ignores the grants, so comparing the
// result with kExpectedKeys checks both which keys exist and their order.
std::vector<std::string> keys_of(const shell::CommandTable& table) {
    std::vector<std::string> keys;
    for (const auto& [key, grants] : table) keys.push_back(key);
    return keys;
}

// Keys compare byte by byte, so plain commands and "plugin:" ones interleave: "get_update_info"
// comes first since 'g' < 'p', and "print_page" follows "plugin:window|title" because at the
// second character 'l' sorts before 'r'.
TEST_F(PermissionTable, HoldsExactlyTheExpectedKeysInByteOrder) {
    const std::vector<std::string> keys = keys_of(data().allowed);
    EXPECT_EQ(keys, kExpectedKeys);
    // Asserted, not expected, so that a short or empty table ends the test before front() and
    // back() are called on it.
    ASSERT_EQ(keys.size(), 99u);
    EXPECT_EQ(keys.front(), "get_update_info");
    EXPECT_EQ(keys.back(), "start_update_download");
    auto title = std::find(keys.begin(), keys.end(), "plugin:window|title");
    // Must stop here when the key is missing, because the next line dereferences the element after
    // the iterator.
    ASSERT_NE(title, keys.end());
    EXPECT_EQ(*(title + 1), "print_page");
    EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

TEST_F(PermissionTable, EveryKeyHasSevenGrantsLocalFirstThenTheSixPatterns) {
    const std::string domain(kServiceDomain);
    const std::vector<std::string> patterns = {
        "https://" + domain + "/*",  "https://*." + domain + "/*", "http://" + domain + "/*",
        "http://*." + domain + "/*", "http://localhost:*/*",       "http://127.0.0.1:*/*",
    };
    for (const auto& [key, grants] : data().allowed) {
        SCOPED_TRACE(key);
        // The assertion leaves the test at the first key with a different count, so i never goes
        // past 6 and patterns[i - 1] stays within its six entries.
        ASSERT_EQ(grants.size(), 7u);
        EXPECT_TRUE(grants[0].page_context.local);
        EXPECT_EQ(grants[0].page_context.pattern, nullptr);
        for (std::size_t i = 0; i < grants.size(); ++i) {
            const shell::CommandGrant& grant = grants[i];
            // Grant 0 is skipped here because its local flag and null pattern are already checked
            // above the loop.
            if (i > 0) {
                EXPECT_FALSE(grant.page_context.local);
                EXPECT_EQ(grant.page_context.pattern_text, patterns[i - 1]);
                EXPECT_NE(grant.page_context.pattern, nullptr);
            }
            // Asserted so that the indexing of [0] and [1] below never reads past a shorter list.
            ASSERT_EQ(grant.window_globs.size(), 2u);
            EXPECT_EQ(grant.window_globs[0].text(), "main");
            EXPECT_EQ(grant.window_globs[1].text(), "update");
            EXPECT_TRUE(grant.webview_globs.empty());
        }
    }
}

// These commands exist in the shell manifests, but no permission that is granted allows them, so
// none of them may show up in the allowed table.
TEST_F(PermissionTable, LeavesOutCommandsNoGrantedPermissionAllows) {
    for (const char* key : {"plugin:opener|open_path", "plugin:webview|print", "plugin:window|set_size",
                            "plugin:window|set_position", "plugin:window|set_title", "plugin:window|close",
                            "plugin:window|hide", "plugin:window|show", "plugin:app|exit",
                            "plugin:webview|create_webview_window"}) {
        EXPECT_FALSE(data().allowed.contains(key)) << key;
    }
    // No window plugin command that changes a window is granted: 27 queries and the maximise toggle only.
    for (const auto& [key, grants] : data().allowed) {
        // One prefix test covers every window setter, including any not listed above, such as a
        // newly granted plugin:window|set_size.
        EXPECT_FALSE(key.starts_with("plugin:window|set_")) << key;
    }
}

// The resolved data carries no denials and only the global scope keyed "opener", which holds four
// URL allow entries as JSON text and no deny entries.
TEST_F(PermissionTable, DeniesNothingAndHasOnlyTheLauncherScope) {
    EXPECT_TRUE(data().denied.empty());
    EXPECT_TRUE(data().check_own_commands);
    ASSERT_EQ(data().global_scopes.size(), 1u);
    const shell::Scope& opener = data().global_scopes.at("opener");
    // Vector equality is element by element, so the scope entries must also come in this order:
    // mailto, tel, http, https.
    const std::vector<std::string> expected = {R"({"url":"mailto:*"})", R"({"url":"tel:*"})",
                                               R"({"url":"http://*"})", R"({"url":"https://*"})"};
    EXPECT_EQ(opener.allow, expected);
    EXPECT_TRUE(opener.deny.empty());
}

// Manifests are walked in name order: "__app-acl__" sorts first because '_' is below 'c', and
// "core" comes before "core:app" because it is a prefix of it. Each manifest's rule count is
// checked, along with whether it has a default group and, if so, that group's member count.
TEST_F(PermissionTable, ManifestsInNameOrderWithTheirRuleAndMemberCounts) {
    struct Expected {
        const char* name;
        std::size_t rules;
        // nullopt means that the manifest has no default group at all, as for the client's own
        // "__app-acl__".
        std::optional<std::size_t> default_members;
    };
    const std::vector<Expected> expected = {
        {"__app-acl__", 3, std::nullopt},
        {"core", 0, 9},
        {"core:app", 32, 8},
        {"core:event", 8, 4},
        {"core:image", 10, 5},
        {"core:menu", 44, 22},
        {"core:path", 16, 8},
        {"core:resources", 2, 1},
        {"core:tray", 24, 12},
        {"core:webview", 36, 4},
        {"core:window", 158, 28},
        {"opener", 7, 3},
    };
    // Asserting the equal size first keeps the iterator, which advances once per expected row,
    // from running past end().
    ASSERT_EQ(manifests().size(), expected.size());
    auto it = manifests().begin();
    for (const Expected& want : expected) {
        SCOPED_TRACE(want.name);
        EXPECT_EQ(it->first, want.name);
        const PermissionManifest& manifest = it->second;
        EXPECT_EQ(manifest.rules.size(), want.rules);
        // Asserted so that the dereference of *want.default_members below only runs when both
        // sides hold a value.
        ASSERT_EQ(manifest.default_group.has_value(), want.default_members.has_value());
        if (manifest.default_group) {
            EXPECT_EQ(manifest.default_group->identifier, "default");
            EXPECT_EQ(manifest.default_group->description, "");
            EXPECT_EQ(manifest.default_group->members.size(), *want.default_members);
        }
        EXPECT_TRUE(manifest.groups.empty());
        EXPECT_FALSE(manifest.global_scope_schema.has_value());
        ++it;
    }
}

// The client's own manifest has three rules, keyed by their identifiers in sorted order, and
// together they grant five commands.
TEST_F(PermissionTable, ClientManifestAllowsItsFiveCommands) {
    const PermissionManifest& manifest = manifests().at("__app-acl__");
    const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
        {"allow-open-external-url", {"open_external_url"}},
        {"allow-print-page", {"print_page"}},
        {"allow-update-commands", {"get_update_info", "start_update_download", "resize_update_window"}},
    };
    ASSERT_EQ(manifest.rules.size(), expected.size());
    auto it = manifest.rules.begin();
    for (const auto& [identifier, commands] : expected) {
        // The map key and the rule's own identifier must agree, and each rule keeps its commands
        // in the order written: "start_update_download" comes before "resize_update_window".
        EXPECT_EQ(it->first, identifier);
        EXPECT_EQ(it->second.identifier, identifier);
        EXPECT_EQ(it->second.allowed_commands, commands);
        EXPECT_TRUE(it->second.denied_commands.empty());
        // Each optional field converts to false only when it is empty, so this single expectation
        // requires all five fields to be unset.
        EXPECT_FALSE(it->second.scope_allow || it->second.scope_deny || it->second.description ||
                     it->second.version || it->second.platforms);
        ++it;
    }
}

// In core:window "allow-" sorts before "deny-", so the 158 rules split into 79 allows at indexes 0
// to 78 and their 79 denies at 79 to 157.
TEST_F(PermissionTable, ShellRulesComeInPairsInIdentifierOrder) {
    const PermissionManifest& window = manifests().at("core:window");
    std::vector<std::string> ids;
    for (const auto& [id, rule] : window.rules) ids.push_back(id);
    ASSERT_EQ(ids.size(), 158u);
    EXPECT_EQ(ids[0], "allow-activity-name");
    EXPECT_EQ(ids[78], "allow-unminimize");
    EXPECT_EQ(ids[79], "deny-activity-name");
    EXPECT_EQ(ids[157], "deny-unminimize");

    for (const auto& [name, manifest] : manifests()) {
        if (name == "__app-acl__") continue;
        for (const auto& [id, rule] : manifest.rules) {
            SCOPED_TRACE(name + " " + id);
            EXPECT_FALSE(rule.description.has_value());
            // This rule carries only a URL scope and names no command, so the mapping from
            // identifier to command below does not apply to it.
            if (id == "allow-default-urls") continue;
            // "allow-set-icon" allows exactly set_icon; "deny-set-icon" denies exactly it.
            const bool allow = id.starts_with("allow-");
            // 6 and 5 are the lengths of "allow-" and "deny-", so "deny-unminimize" gives
            // "unminimize" and "allow-activity-name" gives "activity_name" once the dashes are
            // replaced.
            std::string command = id.substr(allow ? 6 : 5);
            std::replace(command.begin(), command.end(), '-', '_');
            EXPECT_EQ(allow ? rule.allowed_commands : rule.denied_commands,
                      std::vector<std::string>{command});
            EXPECT_TRUE((allow ? rule.denied_commands : rule.allowed_commands).empty());
            EXPECT_FALSE(rule.scope_allow || rule.scope_deny);
        }
    }
}

// The "core" group lists the default groups of other manifests. Every other default group lists
// only "allow-" rules that are defined in its own manifest.
TEST_F(PermissionTable, DefaultGroupsNameRulesOfTheirOwnManifest) {
    for (const auto& [name, manifest] : manifests()) {
        if (name == "__app-acl__") continue;
        // Asserted because every manifest except the client's must have a default group, and the
        // loop below dereferences it.
        ASSERT_TRUE(manifest.default_group) << name;
        for (const auto& member : manifest.default_group->members) {
            if (name == "core") {
                EXPECT_TRUE(member.starts_with("core:") && member.ends_with(":default")) << member;
                // The eight characters removed are ":default", so "core:app:default" has to name
                // the manifest "core:app".
                EXPECT_TRUE(manifests().contains(member.substr(0, member.size() - 8))) << member;
            } else {
                EXPECT_TRUE(member.starts_with("allow-")) << name << " " << member;
                EXPECT_TRUE(manifest.rules.contains(member)) << name << " " << member;
            }
        }
    }
}

// The opener default group grants open_url and reveal_item_in_dir, plus the URL scope. The
// open_path rules are defined but left out of that group, which is why plugin:opener|open_path is
// absent from the allowed table.
TEST_F(PermissionTable, LauncherManifestCarriesTheDefaultUrlsAndOpenPathUngranted) {
    const PermissionManifest& opener = manifests().at("opener");
    EXPECT_EQ(opener.default_group->members,
              (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
    EXPECT_TRUE(opener.rules.contains("allow-open-path"));
    EXPECT_TRUE(opener.rules.contains("deny-open-path"));
    // at() throws if the rule is absent, and gtest reports that as a failure of this test.
    const PermissionRule& urls = opener.rules.at("allow-default-urls");
    EXPECT_TRUE(urls.allowed_commands.empty());
    EXPECT_TRUE(urls.denied_commands.empty());
    ASSERT_TRUE(urls.scope_allow.has_value());
    // These four entries are the ones the resolved "opener" global scope holds, checked here at
    // their first and last positions.
    EXPECT_EQ(urls.scope_allow->size(), 4u);
    EXPECT_EQ(urls.scope_allow->at(0), R"({"url":"mailto:*"})");
    EXPECT_EQ(urls.scope_allow->at(3), R"({"url":"https://*"})");
    EXPECT_FALSE(urls.scope_deny.has_value());

    // The print rule exists in the webview manifest, yet plugin:webview|print stays out of the
    // allowed table, so a defined rule grants nothing until a granted group names it.
    EXPECT_TRUE(manifests().at("core:webview").rules.contains("allow-print"));
}

}  // namespace
}  // namespace client_kavo_lib

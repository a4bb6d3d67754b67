// The context generator on data files of its own: faults in the data stop the build with a message that
// names them; good data gives a source file.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

namespace {

namespace fs = std::filesystem;

// A minimal configuration the generator accepts. The windows list is empty and the version is
// semantic, as two failing cases require. Both icon entries name the file run() copies in.
const std::string kConfig = R"({
  "product_name": "Test", "version": "1.2.3", "identifier": "com.example.test",
  "build": { "dev_url": "http://127.0.0.1:1420/", "frontend_dist": "../src" },
  "app": { "windows": [], "security": { "csp": null, "extra_headers": false },
           "with_global_page_api": true, "macos_private_api": false },
  "bundle": { "icons": ["icons/32x32.png"], "macos_minimum_system_version": "10.13",
              "ios_minimum_system_version": "15.0", "rpm_release": "1",
              "dmg": { "window_size": { "width": 1, "height": 2 }, "app_position": { "x": 3, "y": 4 },
                       "applications_folder_position": { "x": 5, "y": 6 } } },
  "package": { "name": "Test", "authors": "a", "description": "d", "package_name": "test" },
  "default_window_icon": "icons/32x32.png"
})";

// Capability permissions written without a manifest prefix, such as "allow-run", are looked up in
// this manifest, as the message of the second failing case shows.
const std::string kAppManifest = R"({ "name": "__app-acl__",
  "rules": [ { "identifier": "allow-run", "commands": { "allow": ["run"] } } ] })";

// The default group grants "look" only, so no key for "poke" may reach the output.
const std::string kPluginManifest = R"({ "name": "core:thing", "commands": ["look", "poke"],
  "default": { "description": "", "permissions": ["allow-look"] } })";

// @DOMAIN@ is filled from the --setting that run() passes. "core:thing:default" names a group as
// manifest name, colon, group identifier.
const std::string kCapability = R"({ "identifier": "cap", "windows": ["main"], "local": true,
  "remote": ["https://*.@DOMAIN@/*"], "permissions": ["core:thing:default", "allow-run"] })";

struct Case {
    std::string name;
    std::map<std::string, std::string> files;  // replaces or adds files of the good set
    // Matched as a substring of the error output, so a message may be given only in part.
    std::string message;                       // expected in the error; empty: must succeed
};

// Each test gets a fresh directory from mkdtemp, removed again in TearDown.
class Generator : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdtemp rewrites the X's in place, so the pattern has to live in writable storage.
        std::string pattern = (fs::path(::testing::TempDir()) / "gen_context_XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write(const std::string& name, const std::string& text) {
        // Truncates, so writing an override fully replaces the good file of that name.
        std::ofstream(dir_ / name, std::ios::binary | std::ios::trunc) << text;
    }

    // Runs the generator on the good set with `overrides`; returns its exit status and error output.
    std::pair<int, std::string> run(const std::map<std::string, std::string>& overrides) {
        // The configuration names icons/32x32.png; the copy places it beside config.json in the
        // fresh directory.
        fs::create_directories(dir_ / "icons");
        fs::copy_file(fs::path(KAVO_SOURCE_DIR) / "app/icons/32x32.png", dir_ / "icons/32x32.png",
                      fs::copy_options::overwrite_existing);
        std::map<std::string, std::string> files = {{"config.json", kConfig},
                                                    {"app.json", kAppManifest},
                                                    {"thing.json", kPluginManifest},
                                                    {"cap.json", kCapability}};
        // An override replaces the good file of the same name or adds a new one, such as
        // thing2.json.
        for (const auto& [name, text] : overrides) files[name] = text;
        for (const auto& [name, text] : files) write(name, text);

        // KAVO_GEN_CONTEXT is the generator's path from the build; each path is single-quoted for
        // the shell.
        std::string command = std::string("'") + KAVO_GEN_CONTEXT + "' --config '" +
                              (dir_ / "config.json").string() + "' --setting DOMAIN=example.test --output '" +
                              (dir_ / "out.cpp").string() + "'";
        // A file's role comes from its name: names starting with "cap" become capabilities,
        // config.json is passed only through --config, and every other file becomes a manifest.
        // The map keeps names sorted, so arguments come in name order.
        for (const auto& [name, text] : files) {
            if (name.starts_with("cap"))
                command += " --capability '" + (dir_ / name).string() + "'";
            else if (name != "config.json")
                command += " --manifest '" + (dir_ / name).string() + "'";
        }
        // Only the error output is kept; the messages are looked for there.
        command += " 2> '" + (dir_ / "errors.txt").string() + "'";
        int status = std::system(command.c_str());
        std::ifstream errors(dir_ / "errors.txt");
        // A generator ended by a signal gives -1, which equals neither the 0 nor the 1 the tests
        // expect.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1,
                std::string(std::istreambuf_iterator<char>(errors), std::istreambuf_iterator<char>())};
    }

    fs::path dir_;
};

TEST_F(Generator, FaultsInTheDataStopTheBuild) {
    // Two cases edit kConfig in place: 13 is the length of "\"windows\": []", and 5 that of
    // "1.2.3", which becomes "1.2".
    const std::vector<Case> cases = {
        {"group names an unknown rule",
         {{"thing.json", R"({ "name": "core:thing", "commands": ["look"],
                             "default": { "description": "", "permissions": ["allow-lok"] } })"}},
         "\"allow-lok\" names no rule or group of the manifest \"core:thing\""},
        {"capability names an unknown permission",
         {{"cap.json", R"({ "identifier": "cap", "windows": ["main"], "local": true,
                           "permissions": ["allow-walk"] })"}},
         "\"allow-walk\" names no rule or group of the manifest \"__app-acl__\""},
        {"capability names an unknown manifest",
         {{"cap.json", R"({ "identifier": "cap", "windows": ["main"], "local": true,
                           "permissions": ["core:nothing:default"] })"}},
         "names the manifest \"core:nothing\", which does not exist"},
        {"URL pattern that does not compile",
         {{"cap.json", R"({ "identifier": "cap", "windows": ["main"], "remote": ["https://(/*"],
                           "permissions": ["allow-run"] })"}},
         "the URL pattern \"https://(/*\" does not compile"},
        {"window pattern that does not compile",
         {{"cap.json", R"({ "identifier": "cap", "windows": ["[main"], "local": true,
                           "permissions": ["allow-run"] })"}},
         "the label pattern \"[main\" does not compile"},
        {"rule defined twice",
         {{"thing.json", R"({ "name": "core:thing", "commands": ["look"],
                             "rules": [ { "identifier": "allow-look", "commands": { "allow": ["look"] } } ] })"}},
         "the rule \"allow-look\" is defined twice"},
        {"command listed twice",
         {{"thing.json", R"({ "name": "core:thing", "commands": ["look", "look"] })"}},
         "\"look\" is listed twice"},
        {"key repeated in one object",
         {{"app.json", R"({ "name": "__app-acl__", "name": "other" })"}},
         "the key \"name\" appears twice in one object"},
        {"manifest defined in two files",
         {{"thing2.json", kPluginManifest}},
         "the manifest \"core:thing\" is also defined in"},
        {"misspelt key", {{"app.json", R"({ "name": "__app-acl__", "rulez": [] })"}}, "rulez: unknown key"},
        {"groups that include each other",
         {{"thing.json", R"({ "name": "core:thing", "commands": ["look"],
                             "groups": [ { "identifier": "a", "description": "", "permissions": ["b"] },
                                         { "identifier": "b", "description": "", "permissions": ["a"] } ] })"}},
         "permission groups include each other"},
        {"setting the build does not provide",
         {{"cap.json", R"({ "identifier": "cap", "windows": ["main"], "remote": ["https://@HOST@/*"],
                           "permissions": ["allow-run"] })"}},
         "uses the setting @HOST@, which the build does not provide"},
        {"scope on a rule with commands",
         {{"app.json", R"({ "name": "__app-acl__", "rules": [ { "identifier": "allow-run",
                           "commands": { "allow": ["run"] }, "scope": { "allow": [1] } } ] })"}},
         "per-command scopes are not supported"},
        {"windows declared in the configuration",
         {{"config.json",
           std::string(kConfig).replace(kConfig.find("\"windows\": []"), 13, "\"windows\": [{}]")}},
         "windows: must be an empty list"},
        {"version that is not a semantic version",
         {{"config.json", std::string(kConfig).replace(kConfig.find("1.2.3"), 5, "1.2")}},
         "is not a semantic version"},
        {"not JSON", {{"thing.json", "{ \"name\": "}}, "thing.json: not valid JSON"},
    };
    // Every case must exit with status 1, name its fault, and leave no output file.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto [status, errors] = run(c.files);
        EXPECT_EQ(status, 1);
        EXPECT_NE(errors.find(c.message), std::string::npos) << errors;
        // A fault must not leave a partly written source behind.
        EXPECT_FALSE(fs::exists(dir_ / "out.cpp"));
        // Emptying the directory keeps a file added by one case, such as thing2.json, out of the
        // later ones; run() copies the icon back each time.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
}

// With no overrides the generator must exit 0. The source it writes holds its keys and patterns as
// string_view literals, hence the "..."sv forms searched for.
TEST_F(Generator, GoodDataGivesTheTables) {
    auto [status, errors] = run({});
    ASSERT_EQ(status, 0) << errors;
    std::ifstream in(dir_ / "out.cpp");
    const std::string source{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Keys of the client's command and of the granted plugin command only, patterns filled in.
    EXPECT_NE(source.find("\"run\"sv"), std::string::npos);
    // A plugin command's key is "plugin:", the manifest name without its "core:" part, "|" and the
    // command: core:thing's "look" becomes "plugin:thing|look".
    EXPECT_NE(source.find("\"plugin:thing|look\"sv"), std::string::npos);
    // "poke" is listed in the manifest but granted by no capability, so it gets no key.
    EXPECT_EQ(source.find("\"plugin:thing|poke\"sv"), std::string::npos);
    // The remote pattern appears with @DOMAIN@ replaced by example.test.
    EXPECT_NE(source.find("\"https://*.example.test/*\"sv"), std::string::npos);
}

}  // namespace

/*
 * Handles the page commands open_url, open_path and reveal_item_in_dir, and adds a page script
 * that routes new-tab link clicks to open_url. initialize() compiles the scope's allow and deny
 * entries into glob lists for urls and paths, and each command is checked against them before
 * anything starts. Launches run asynchronously: xdg-open is started under the launch watch, and
 * file-manager requests go to show_items_in_file_manager. Each result comes back to the main
 * thread through PendingLaunches, a numbered map shared with the callbacks. application_ended()
 * drops whatever is still waiting, so every page promise is answered.
 */
#include "shell/launcher.h"

#include <sys/wait.h>

#include <map>
#include <mutex>

#include "shell/src/file_manager_reveal.h"
#include "shell/src/launch_process.h"
#include "shell/src/launch_watch.h"
#include "shell/src/plugin_args.h"
#include "shell/src/runtime.h"
#include "support/json/json_reader.h"
#include "support/process/fatal.h"

namespace shell {

namespace {

// The listener sits on the window in the bubbling phase, so that page handlers (and scripts listening
// earlier) can keep a click for themselves by cancelling it.
constexpr std::string_view kClickScript = R"JS(
(function () {
  'use strict';
  if (window.__SHELL_OPENER_CLICKS__) {
    return;
  }
  Object.defineProperty(window, '__SHELL_OPENER_CLICKS__', { value: true });
  var OPENED = ['http:', 'https:', 'mailto:', 'tel:'];
  window.addEventListener('click', function (event) {
    if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) {
      return;
    }
    var node = event.target;
    var link = node && typeof node.closest === 'function' ? node.closest('a[href]') : null;
    if (!link) {
      return;
    }
    if (!(link.target === '_blank' || event.ctrlKey || event.shiftKey)) {
      return;
    }
    var url;
    try {
      url = new URL(link.href, window.location.href);
    } catch (e) {
      return;
    }
    if (OPENED.indexOf(url.protocol) < 0) {
      return;
    }
    var shell = window.__SHELL__;
    if (!shell || !shell.core || typeof shell.core.invoke !== 'function') {
      return;
    }
    event.preventDefault();
    shell.core.invoke('plugin:opener|open_url', { url: url.href }).catch(function (e) {
      console.error(e);
    });
  });
})();
)JS";

// Quotes each argument and backslash-escapes quotes and backslashes, joined by spaces: {xdg-open,
// a"b} gives "xdg-open" "a\"b". An empty argv gives an empty string.
std::string command_line_text(std::span<const std::string> argv) {
    std::string text;
    for (const auto& arg : argv) {
        if (!text.empty()) text += ' ';
        text += '"';
        for (char c : arg) {
            if (c == '"' || c == '\\') text += '\\';
            text += c;
        }
        text += '"';
    }
    return text;
}

// An empty list matches nothing, so with no allow entries every target is refused.
bool any_matches(const std::vector<support::glob::Glob>& globs, std::string_view text) {
    for (const auto& glob : globs) {
        if (glob.matches(text)) return true;
    }
    return false;
}

// The text of `field` in a scope entry {"<field>": "<text>", ...}, or nothing when the entry has another
// shape (it belongs to other fields). Of a key given twice, the last one counts.
support::json::ReadResult<std::optional<std::string>> entry_field(std::string_view entry,
                                                                  std::string_view field) {
    using support::json::ValueKind;
    support::json::Reader reader(entry);
    std::optional<std::string> found;
    // A value that is not an object is still skipped, so finish() below judges the whole text.
    auto kind = reader.peek();
    if (!kind) return support::unexpected(std::move(kind).error());
    if (*kind != ValueKind::object) {
        if (auto skipped = reader.skip_value(); !skipped)
            return support::unexpected(std::move(skipped).error());
    } else {
        if (auto begun = reader.begin_object(); !begun) return support::unexpected(std::move(begun).error());
        for (;;) {
            auto key = reader.next_key();
            if (!key) return support::unexpected(std::move(key).error());
            if (!*key) break;
            auto value_kind = reader.peek();
            if (!value_kind) return support::unexpected(std::move(value_kind).error());
            // A repeated key whose value is not a string clears an earlier match. For
            // {"url":"a*","url":1} the result is nothing, which keeps the last key the one that
            // counts.
            if (**key != field || *value_kind != ValueKind::string) {
                if (**key == field) found.reset();
                if (auto skipped = reader.skip_value(); !skipped)
                    return support::unexpected(std::move(skipped).error());
                continue;
            }
            auto text = reader.read_string();
            if (!text) return support::unexpected(std::move(text).error());
            found = std::move(*text);
        }
    }
    // A failure here fails the entry even when the field was already found.
    if (auto finished = reader.finish(); !finished) return support::unexpected(std::move(finished).error());
    return found;
}

// The globs of the entries {"<field>": "<glob>"} of a scope.
void compile_entries(const std::vector<std::string>& entries, std::string_view field,
                     std::vector<support::glob::Glob>& out) {
    // Appends to `out` rather than replacing it. Entries without the field are skipped, so one
    // allow or deny list can hold both url and path entries. Malformed JSON or a bad glob ends the
    // process.
    for (const auto& entry : entries) {
        auto text = entry_field(entry, field);
        if (!text) {
            support::process::fatal("invalid entry in the launcher's scope: " + text.error().to_string());
        }
        if (!*text) continue;
        auto glob = support::glob::Glob::compile(**text);
        if (!glob) support::process::fatal("invalid pattern in the launcher's scope: " + glob.error());
        out.push_back(std::move(*glob));
    }
}

constexpr std::string_view kOpenerProgram = "xdg-open";

// Only a normal exit with code 0 succeeds. A nonzero code or a death by signal fails with a text
// naming the quoted command line.
support::Status opener_outcome(std::span<const std::string> argv, int wait_status) {
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) return {};
    return support::fail(launcher_failed_text(argv, wait_status));
}

void answer_with(CommandResponder& responder, support::Status status) {
    // Success resolves the page's promise with JSON null.
    if (status) {
        responder.resolve("null");
    } else {
        responder.reject(std::move(status).error());
    }
}

}  // namespace

// The `finished` of the launches under way, by number. Shared with the deliveries in flight, which may
// outlive the launcher.
class SystemLauncher::PendingLaunches {
  public:
    // The number of a new launch; nothing once the application has ended.
    std::optional<std::uint64_t> add(Finished finished) {
        std::lock_guard lock(mutex_);
        // Once ended, no launch is numbered. The `finished` passed in is destroyed with the
        // argument, which drops it.
        if (ended_) return std::nullopt;
        // Ids only grow and are never reused, so a late take() of an id already taken or dropped
        // finds nothing.
        std::uint64_t id = next_id_++;
        waiting_.emplace(id, std::move(finished));
        return id;
    }

    // The launch's `finished`, now removed; null when it has been dropped.
    Finished take(std::uint64_t id) {
        std::lock_guard lock(mutex_);
        auto found = waiting_.find(id);
        if (found == waiting_.end()) return nullptr;
        Finished finished = std::move(found->second);
        // Erased on taking, so each `finished` runs at most once.
        waiting_.erase(found);
        return finished;
    }

    void end() {
        // Declared before the lock guard, so it is destroyed after the guard unlocks. A dropped
        // `finished` may answer its page without the mutex held.
        std::map<std::uint64_t, Finished> dropped;
        std::lock_guard lock(mutex_);
        ended_ = true;
        dropped.swap(waiting_);  // released after the lock: a dropped responder answers its page
    }

  private:
    std::mutex mutex_;
    // Once set it is never cleared; add() refuses from then on.
    bool ended_ = false;
    std::uint64_t next_id_ = 1;
    std::map<std::uint64_t, Finished> waiting_;
};

// Held through a shared_ptr so the callbacks made in finish_on_main_thread can keep the map alive
// after the launcher is gone.
SystemLauncher::SystemLauncher() : pending_(std::make_shared<PendingLaunches>()) {}

SystemLauncher::~SystemLauncher() = default;

std::string launcher_failed_text(std::span<const std::string> argv, int wait_status) {
    return "Launcher " + command_line_text(argv) + " failed with " + detail::wait_status_text(wait_status);
}

std::string_view SystemLauncher::click_script() { return kClickScript; }

// Runs synchronously: waits for the program to end. `app`, when given, replaces xdg-open, and
// `target` is passed as one argument. A failure to run reports run_and_wait's error; otherwise the
// exit status decides.
support::Status SystemLauncher::open_with_system(std::string_view target,
                                                 std::optional<std::string> app) const {
    std::vector<std::string> argv;
    argv.push_back(app ? std::move(*app) : std::string(kOpenerProgram));
    argv.emplace_back(target);
    auto status = detail::run_and_wait(argv);
    if (!status) return support::fail(std::move(status).error());
    return opener_outcome(argv, *status);
}

std::function<void(support::Status)> SystemLauncher::finish_on_main_thread(const ClientHandle& handle,
                                                                           Finished finished) const {
    // A null return tells the caller the application has ended and no launch should start.
    auto id = pending_->add(std::move(finished));
    if (!id) return nullptr;
    // Weak: a launch that never ends must not keep the application alive.
    std::weak_ptr<detail::Runtime> application = detail::runtime_of(handle);
    return [application, pending = pending_, id = *id](support::Status status) {
        auto runtime = application.lock();
        // With the application gone, nothing is posted; the entry stays in the map until
        // application_ended() drops it.
        if (!runtime) return;
        // Posted even from the main thread, so that `finished` never runs inside the call that started
        // the launch. When the loop has stopped, the `finished` goes with application_ended().
        (void)runtime->backend().post([pending, id, status = std::move(status)]() mutable {
            // Empty when application_ended() has already dropped the entry.
            if (Finished finished = pending->take(id)) finished(std::move(status));
        });
    };
}

namespace {

// Starts a program under the launch watch, which calls `exited` (when given) with its wait status.
support::Status start_watched(std::span<const std::string> argv, detail::ChildStreams streams,
                              std::function<void(int wait_status)> exited) {
    // The place is taken before the process starts, so a refused launch starts nothing. If
    // start_process fails, the ticket is destroyed on return and the place is given back. `exited`
    // may be null.
    auto& watch = detail::LaunchWatch::get();
    auto ticket = watch.admit();
    if (!ticket) return support::fail(std::move(ticket).error());
    auto pid = detail::start_process(argv, streams);
    if (!pid) return support::fail(std::move(pid).error());
    watch.watch_child(*pid, std::move(*ticket), std::move(exited));
    return {};
}

}  // namespace

void SystemLauncher::open_with_system_async(const ClientHandle& handle, std::string_view target,
                                            Finished finished) const {
    auto finish = finish_on_main_thread(handle, std::move(finished));
    // The application has ended; add() has already dropped `finished`.
    if (!finish) return;
    // Copied into the callback below, which runs on the watch thread after this vector is gone.
    std::vector<std::string> argv{std::string(kOpenerProgram), std::string(target)};
    // `finish` is called once: by the watch when the opener ends, or here when it could not start.
    auto started = start_watched(argv, detail::ChildStreams::Silenced, [argv, finish](int wait_status) {
        finish(opener_outcome(argv, wait_status));
    });
    // `started` holds the failure, so the page is answered with why the opener could not start.
    if (!started) finish(std::move(started));
}

void SystemLauncher::reveal_in_file_manager_async(const ClientHandle& handle,
                                                  std::span<const std::filesystem::path> paths,
                                                  Finished finished) const {
    auto finish = finish_on_main_thread(handle, std::move(finished));
    if (!finish) return;
    // `finish` goes to the file-manager request, which is responsible for calling it.
    detail::show_items_in_file_manager(paths, std::move(finish));
}

support::Status SystemLauncher::start_opener(std::string_view target) const {
    // Streams are inherited and no callback is given, so the result says only whether the opener
    // started, not how it ended.
    const std::string argv[] = {std::string(kOpenerProgram), std::string(target)};
    return start_watched(argv, detail::ChildStreams::Inherited, nullptr);
}

void SystemLauncher::application_ended() { pending_->end(); }

// The same allow and deny lists feed both url and path globs, each entry read for one field.
// Without a scope for this plugin all four lists stay empty, and every open_url and open_path is
// refused.
void SystemLauncher::initialize(PluginContext& context) {
    const auto& scopes = context.context().permissions.global_scopes;
    if (auto scope = scopes.find(kName); scope != scopes.end()) {
        compile_entries(scope->second.allow, "url", allow_urls_);
        compile_entries(scope->second.deny, "url", deny_urls_);
        compile_entries(scope->second.allow, "path", allow_paths_);
        compile_entries(scope->second.deny, "path", deny_paths_);
    }
    context.manage_state<SystemLauncher>(shared_from_this());
    context.add_page_script(std::string(kClickScript));
}

support::Status SystemLauncher::check_url_scope(std::string_view url) const {
    // Deny wins over allow: a url matching both is refused.
    if (any_matches(deny_urls_, url) || !any_matches(allow_urls_, url)) {
        return support::fail("Not allowed to open url " + std::string(url));
    }
    return {};
}

support::Status SystemLauncher::check_path_scope(std::string_view path) const {
    if (any_matches(deny_paths_, path) || !any_matches(allow_paths_, path)) {
        return support::fail("Not allowed to open path " + std::string(path));
    }
    return {};
}

// Returns true for each command handled here, whether answered now or later, and false for any
// other command.
bool SystemLauncher::handle_command(std::string_view command, CommandCall& call) {
    auto answer = [&call](support::Status status) { answer_with(call.responder, std::move(status)); };
    // The page's promise is answered when the launch has come to its end.
    auto answer_when_finished = [&call]() -> Finished {
        // The responder moves into a shared_ptr because Finished is a copyable std::function
        // called later. After this, call.responder is empty, so each branch calls this only as its
        // last step.
        auto responder = std::make_shared<CommandResponder>(std::move(call.responder));
        return [responder](support::Status status) { answer_with(*responder, std::move(status)); };
    };
    if (command == "open_url" || command == "open_path") {
        const bool url = command == "open_url";
        auto target = command_arg_string(call, url ? "url" : "path");
        // The comma operator rejects first and then returns true.
        if (!target) return call.responder.reject(std::move(target).error()), true;
        auto with = detail::optional_arg_string(call, "with");
        if (!with) return call.responder.reject(std::move(with).error()), true;
        // The scope is checked before `with`, so a target outside the scope is reported as such
        // even when a program is also named.
        auto allowed = url ? check_url_scope(*target) : check_path_scope(*target);
        if (!allowed) return answer(std::move(allowed)), true;
        // A page does not get to choose which program runs: that would let any permitted page start any
        // program on the machine.
        if (*with) {
            call.responder.reject("Not allowed to open with " + **with);
            return true;
        }
        open_with_system_async(call.webview.handle(), *target, answer_when_finished());
        return true;
    }
    if (command == "reveal_item_in_dir") {
        auto given = detail::required_arg(call, "paths");
        if (!given) return call.responder.reject(std::move(given).error()), true;
        std::vector<std::filesystem::path> paths;
        // `paths` may be one string or an array of strings. A single non-string item rejects the
        // whole call, and nothing is revealed.
        if (given->is_string()) {
            paths.emplace_back(given->get<std::string>());
        } else if (given->is_array()) {
            for (const auto& item : *given) {
                if (!item.is_string()) {
                    call.responder.reject(
                        support::json::wrong_arg_type_text(call.command, "paths", item, "a string"));
                    return true;
                }
                paths.emplace_back(item.get<std::string>());
            }
        } else {
            call.responder.reject(
                support::json::wrong_arg_type_text(call.command, "paths", *given, "a sequence"));
            return true;
        }
        reveal_in_file_manager_async(call.webview.handle(), paths, answer_when_finished());
        return true;
    }
    // Left for other handlers.
    return false;
}

}  // namespace shell

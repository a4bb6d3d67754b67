// The web process's half of the command bridge, loaded by WebKit into every web process of the client.
//
// It gives the main frame's page world a native port, window.__shell_bridge_port, as soon as a new
// document's window object exists and before any script of the document runs. The page API takes the port
// and removes it from the window at document start, so no page script ever reaches it, and frames never get
// one. The port's post(text, answer) puts the per-process key into the message here, in native code, and
// sends it to the shell as a message of the page; the shell's answer goes to `answer`, in the document that
// asked. No script world holds the key, and no page script sees a message or an answer on its way. A page's
// messages that wait for their answers are bounded together (kMaxBridgeMessageBytes each,
// kMaxBridgeBytesInFlight in all): one over a bound is answered here at once and never sent.
#include <webkit2/webkit-web-extension.h>

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/page_api.h"
#include "support/glib/glib_ptr.h"

namespace {

using support::glib::GObjectPtr;

// Set once when the web process loads the extension.
WebKitWebExtension* the_extension = nullptr;
std::string the_key;

// The bytes of each page's messages that are on their way and not yet answered, by page id: the shell
// reads messages one at a time, and what a page posts faster waits in the client's process. Kept per page,
// not per document, so that a new document of the page starts with what the old one left on its way. A page
// with nothing on its way has no entry.
std::unordered_map<guint64, std::size_t> bytes_in_flight;

// Takes `bytes` of the page's budget (kMaxBridgeBytesInFlight), or nothing when they would pass it.
bool take_bytes_in_flight(guint64 page_id, std::size_t bytes) {
    auto [entry, added] = bytes_in_flight.try_emplace(page_id, 0);
    if (bytes > shell::kMaxBridgeBytesInFlight - entry->second) {
        if (added) bytes_in_flight.erase(entry);
        return false;
    }
    entry->second += bytes;
    return true;
}

void give_back_bytes_in_flight(guint64 page_id, std::size_t bytes) {
    if (bytes == 0) return;
    auto entry = bytes_in_flight.find(page_id);
    if (entry == bytes_in_flight.end() || entry->second < bytes) return;  // never: each call took its own
    entry->second -= bytes;
    if (entry->second == 0) bytes_in_flight.erase(entry);
}

// One message on its way: whom to hand the answer to, the call it answers, and the bytes it holds of its
// page's budget until it is answered, whatever the answer. The function is held only while the message is on
// its way; the port itself holds nothing of the page.
class PendingCall {
  public:
    PendingCall(JSCValue* answer_to, std::string_view id, guint64 page_id, std::size_t bytes)
        : answer_to(GObjectPtr<JSCValue>::ref(answer_to)), id(id), page_id_(page_id), bytes_(bytes) {}
    ~PendingCall() { give_back_budget(); }
    PendingCall(const PendingCall&) = delete;
    PendingCall& operator=(const PendingCall&) = delete;

    void give_back_budget() {
        give_back_bytes_in_flight(page_id_, bytes_);
        bytes_ = 0;
    }

    const GObjectPtr<JSCValue> answer_to;
    const std::string id;

  private:
    guint64 page_id_;
    std::size_t bytes_;
};

bool is_call_id(std::string_view id) {
    if (id.empty() || id.size() > 16) return false;
    for (char c : id)
        if (c < '0' || c > '9') return false;
    return true;
}

bool is_key(std::string_view key) {
    if (key.empty() || key.size() > 128) return false;
    for (char c : key)
        if (!g_ascii_isxdigit(c)) return false;
    return true;
}

// The port's own refusals, as the shell would write them; the texts need no JSON escaping.
std::string refusal(std::string_view text) {
    return R"({"ok":false,"error":")" + std::string(text) + R"("})";
}
const std::string kTooLargeAnswer = refusal(shell::kBridgeMessageTooLargeText);
const std::string kBudgetExceededAnswer = refusal(shell::kBridgeBudgetExceededText);

// Calls the page API's answer(id, text) in the document that asked.
void hand_answer(JSCValue* answer_to, const std::string& id, const char* answer_text) {
    GObjectPtr<JSCValue> returned(jsc_value_function_call(answer_to, G_TYPE_STRING, id.c_str(), G_TYPE_STRING,
                                                          answer_text, G_TYPE_NONE));
    jsc_context_clear_exception(jsc_value_get_context(answer_to));
}

void on_answer(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<PendingCall> call(static_cast<PendingCall*>(data));
    // Before the page hears of it, so that the call it answers may make room for one it makes then.
    call->give_back_budget();
    GObjectPtr<WebKitUserMessage> answer(
        webkit_web_page_send_message_to_view_finish(WEBKIT_WEB_PAGE(source), result, nullptr));
    GVariant* text = answer ? webkit_user_message_get_parameters(answer.get()) : nullptr;
    // A message the shell dropped (or a view that is gone) has no answer; the page API turns "null" into
    // the rejection "no answer", so that no call waits for ever.
    const char* answer_text = text && g_variant_is_of_type(text, G_VARIANT_TYPE_STRING)
                                  ? g_variant_get_string(text, nullptr)
                                  : "null";
    hand_answer(call->answer_to.get(), call->id, answer_text);
}

// port.post(text, answer): text is the page API's message, {"id":<digits>,...} as JSON; answer(id, text) is
// called once with the shell's answer. `data` is the id of the page whose main frame got the port.
void post(const char* text, JSCValue* answer_to, gpointer data) {
    const guint64 page_id = *static_cast<const guint64*>(data);
    if (!text || !answer_to || !jsc_value_is_function(answer_to)) return;
    const std::string_view message(text);
    constexpr std::string_view kIdPrefix = "{\"id\":";
    if (!message.starts_with(kIdPrefix)) return;
    const std::size_t comma = message.find(',', kIdPrefix.size());
    if (comma == std::string_view::npos) return;
    const std::string_view id = message.substr(kIdPrefix.size(), comma - kIdPrefix.size());
    if (!is_call_id(id)) return;
    // The page API refuses what is longer in UTF-16 units; a text of fewer units can still take more bytes.
    // Refused here, before it is read any further, and never sent: the shell would have to take it whole.
    if (message.size() > shell::kMaxBridgeMessageBytes) {
        hand_answer(answer_to, std::string(id), kTooLargeAnswer.c_str());
        return;
    }
    if (!g_utf8_validate(message.data(), static_cast<gssize>(message.size()), nullptr)) return;
    WebKitWebPage* page = webkit_web_extension_get_page(the_extension, page_id);
    if (!page) return;
    // Refused at once rather than left to wait in the client's process.
    if (!take_bytes_in_flight(page_id, message.size())) {
        hand_answer(answer_to, std::string(id), kBudgetExceededAnswer.c_str());
        return;
    }

    const std::string keyed = shell::keyed_bridge_message(the_key, message);
    auto* call = new PendingCall(answer_to, id, page_id, message.size());
    webkit_web_page_send_message_to_view(
        page, webkit_user_message_new(shell::kBridgeMessageName.data(), g_variant_new_string(keyed.c_str())),
        nullptr, on_answer, call);
}

void drop_page_id(gpointer data) { delete static_cast<guint64*>(data); }

void on_window_object_cleared(WebKitScriptWorld* world, WebKitWebPage* page, WebKitFrame* frame, gpointer) {
    if (!webkit_frame_is_main_frame(frame)) return;
    GObjectPtr<JSCContext> context(webkit_frame_get_js_context_for_script_world(frame, world));
    if (!context) return;
    GObjectPtr<JSCValue> post_function(jsc_value_new_function(
        context.get(), "post", G_CALLBACK(post), new guint64(webkit_web_page_get_id(page)), drop_page_id,
        G_TYPE_NONE, 2, G_TYPE_STRING, JSC_TYPE_VALUE));
    GObjectPtr<JSCValue> port(jsc_value_new_object(context.get(), nullptr, nullptr));
    jsc_value_object_define_property_data(port.get(), "post", static_cast<JSCValuePropertyFlags>(0),
                                          post_function.get());
    // Configurable, so that the page API can take it off the window.
    GObjectPtr<JSCValue> global(jsc_context_get_global_object(context.get()));
    jsc_value_object_define_property_data(global.get(), shell::kBridgePortName.data(),
                                          JSC_VALUE_PROPERTY_CONFIGURABLE, port.get());
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(WebKitWebExtension* extension,
                                                                               const GVariant* user_data) {
    // The key comes from the client that started this process; without a valid one no page gets a port.
    auto* data = const_cast<GVariant*>(user_data);
    if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE_STRING)) return;
    const std::string_view key = g_variant_get_string(data, nullptr);
    if (!is_key(key)) return;
    the_extension = extension;
    the_key = std::string(key);
    g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                     G_CALLBACK(on_window_object_cleared), nullptr);
}

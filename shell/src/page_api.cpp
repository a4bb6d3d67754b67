#include "shell/page_api.h"

#include "support/json/json_writer.h"

namespace shell {

namespace {

// The page's half of the bridge. It runs first in every document of the main frame, in the page's own
// script world, so it captures everything it calls (JSON, Reflect.apply, the port) before any script of the
// page could replace it. It holds no secret. The web process hands each new document of the main frame a
// native port (window.__shell_bridge_port) before any script runs; this script takes it off the window at
// once, so no page script ever reaches it. The port puts the per-process key into each message natively,
// sends it to the shell and hands the answer to the function passed with the message.
constexpr std::string_view kCorePageApi = R"JS(
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) {
    return;
  }
  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var getOwnPropertyDescriptor = Object.getOwnPropertyDescriptor;
  var freeze = Object.freeze;
  var createObject = Object.create;
  var JSONstringify = JSON.stringify;
  var JSONparse = JSON.parse;
  var toText = String;
  var PromiseCtor = Promise;
  var logError = console.error;
  var consoleObject = console;

  // A message longer than this in UTF-16 units is longer still in UTF-8 bytes: refused before it is sent.
  var maxMessageLength = @MAX_MESSAGE_BYTES@;
  var messageTooLarge = @MESSAGE_TOO_LARGE@;

  var pending = createObject(null);
  var nextCallId = 1;

  function settle(id, text) {
    var call = pending[id];
    if (call === undefined) {
      return;
    }
    delete pending[id];
    var answer;
    try {
      answer = JSONparse(text);
    } catch (e) {
      call.reject(errorText(e));
      return;
    }
    if (answer && answer.ok === true) {
      call.resolve(answer.value);
    } else {
      call.reject(answer && 'error' in answer ? answer.error : 'no answer');
    }
  }

  var port = null;
  var post = null;
  var offered = getOwnPropertyDescriptor(window, '__shell_bridge_port');
  if (offered && offered.value) {
    port = offered.value;
    post = port.post;
    delete window.__shell_bridge_port;
  }

  function errorText(error) {
    if (typeof error === 'string') {
      return error;
    }
    if (error && typeof error.message === 'string') {
      return error.message;
    }
    return toText(error);
  }

  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      if (!post) {
        reject('the command channel is not available');
        return;
      }
      var id = nextCallId++;
      var message;
      try {
        // Arguments that JSON cannot hold (a function, a symbol) are sent as none.
        var argsText = args === undefined ? undefined : JSONstringify(args);
        message = '{"id":' + id + ',"cmd":' + JSONstringify(toText(cmd)) + ',"args":' +
          (argsText === undefined ? '{}' : argsText) + '}';
      } catch (e) {
        reject(errorText(e));
        return;
      }
      if (message.length > maxMessageLength) {
        reject(messageTooLarge);
        return;
      }
      pending[id] = { __proto__: null, resolve: resolve, reject: reject };
      try {
        apply(post, port, [message, settle]);
      } catch (e) {
        delete pending[id];
        reject(errorText(e));
      }
    });
  }

  var listeners = createObject(null);
  var nextListenerId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return PromiseCtor.reject('the handler of an event listener must be a function');
    }
    var id = nextListenerId++;
    listeners[id] = { __proto__: null, event: toText(event), handler: handler };
    return invoke('plugin:event|listen', { event: toText(event), handler: id }).then(function () {
      return id;
    }, function (e) {
      delete listeners[id];
      throw e;
    });
  }

  function unlisten(event, id) {
    delete listeners[id];
    return invoke('plugin:event|unlisten', { event: toText(event), eventId: id });
  }

  function deliver(event, ids, payload) {
    for (var i = 0; i < ids.length; i++) {
      var entry = listeners[ids[i]];
      if (!entry || entry.event !== event) {
        continue;
      }
      try {
        entry.handler({ event: event, id: ids[i], payload: payload });
      } catch (e) {
        apply(logError, consoleObject, [e]);
      }
    }
  }

  var api = {};
  defineProperty(api, 'core', { value: freeze({ invoke: invoke }), enumerable: true });
  defineProperty(api, 'event', { value: freeze({ listen: listen, unlisten: unlisten }), enumerable: true });
  defineProperty(api, '__deliver', { value: deliver });
  defineProperty(window, '__SHELL__', { value: api, enumerable: true, writable: false, configurable: false });
})();
)JS";

// The launcher's part of the global object: three calls of its own page commands.
constexpr std::string_view kLauncherPageApi = R"JS(
(function () {
  'use strict';
  var shell = window.__SHELL__;
  if (!shell || !shell.core || shell.opener) {
    return;
  }
  function call(command, args) {
    return shell.core.invoke('plugin:opener|' + command, args);
  }
  Object.defineProperty(shell, 'opener', {
    value: Object.freeze({
      openUrl: function (url, openWith) { return call('open_url', { url: url, with: openWith }); },
      openPath: function (path, openWith) { return call('open_path', { path: path, with: openWith }); },
      revealItemInDir: function (paths) { return call('reveal_item_in_dir', { paths: Array.isArray(paths) ? paths : [paths] }); }
    }),
    enumerable: true
  });
})();
)JS";

}  // namespace

std::string_view core_page_api_script() {
    // The bound and its text are the shell's: written into the script once.
    static const std::string script = [] {
        std::string text(kCorePageApi);
        auto fill = [&text](std::string_view placeholder, std::string_view value) {
            text.replace(text.find(placeholder), placeholder.size(), value);
        };
        fill("@MAX_MESSAGE_BYTES@", std::to_string(kMaxBridgeMessageBytes));
        fill("@MESSAGE_TOO_LARGE@", support::json::json_string(kBridgeMessageTooLargeText));
        return text;
    }();
    return script;
}

std::string_view launcher_page_api_script() { return kLauncherPageApi; }

std::string event_delivery_script(std::string_view name, std::span<const std::uint64_t> ids,
                                  std::string_view payload_json) {
    support::json::Writer ids_json(ids.size() * 4 + 2);
    ids_json.begin_array();
    for (auto id : ids) ids_json.number(id);
    ids_json.end_array();

    std::string out = "window.__SHELL__&&window.__SHELL__.__deliver(";
    support::json::append_json_string(out, name);
    out += ',';
    out += ids_json.text();
    out += ',';
    out += payload_json;
    out += ')';
    return out;
}

}  // namespace shell

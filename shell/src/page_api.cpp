#include "shell/page_api.h"

#include "support/json/json_writer.h"

namespace shell {

namespace {

// The bridge between page scripts and the shell. It runs first in every document of the main frame, so it
// takes hold of the message channel before any script of the page could replace it. Every message carries
// the per-process key; the shell drops messages without it.
constexpr std::string_view kCorePageApi = R"JS(
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) {
    return;
  }
  var KEY = '__SHELL_IPC_KEY__';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.__shell_ipc;
  var post = channel && typeof channel.postMessage === 'function' ? channel.postMessage.bind(channel) : null;
  var JSONstringify = JSON.stringify;
  var JSONparse = JSON.parse;
  var nextCallId = 1;

  function errorText(error) {
    if (typeof error === 'string') {
      return error;
    }
    if (error && typeof error.message === 'string') {
      return error.message;
    }
    return String(error);
  }

  function invoke(cmd, args) {
    return new Promise(function (resolve, reject) {
      if (!post) {
        reject('the command channel is not available');
        return;
      }
      var message;
      try {
        message = JSONstringify({ key: KEY, id: nextCallId++, cmd: String(cmd), args: args === undefined ? {} : args });
      } catch (e) {
        reject(errorText(e));
        return;
      }
      var sent;
      try {
        sent = post(message);
      } catch (e) {
        reject(errorText(e));
        return;
      }
      Promise.resolve(sent).then(function (reply) {
        var answer;
        try {
          answer = typeof reply === 'string' ? JSONparse(reply) : reply;
        } catch (e) {
          reject(errorText(e));
          return;
        }
        if (answer && answer.ok === true) {
          resolve(answer.value);
        } else {
          reject(answer && 'error' in answer ? answer.error : 'no answer');
        }
      }, function (e) {
        reject(errorText(e));
      });
    });
  }

  var listeners = Object.create(null);
  var nextListenerId = 1;

  function listen(event, handler) {
    if (typeof handler !== 'function') {
      return Promise.reject('the handler of an event listener must be a function');
    }
    var id = nextListenerId++;
    listeners[id] = { event: String(event), handler: handler };
    return invoke('plugin:event|listen', { event: String(event), handler: id }).then(function () {
      return id;
    }, function (e) {
      delete listeners[id];
      throw e;
    });
  }

  function unlisten(event, id) {
    delete listeners[id];
    return invoke('plugin:event|unlisten', { event: String(event), eventId: id });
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
        console.error(e);
      }
    }
  }

  var api = {};
  Object.defineProperty(api, 'core', { value: Object.freeze({ invoke: invoke }), enumerable: true });
  Object.defineProperty(api, 'event', {
    value: Object.freeze({ listen: listen, unlisten: unlisten }),
    enumerable: true
  });
  Object.defineProperty(api, '__deliver', { value: deliver });
  Object.defineProperty(window, '__SHELL__', { value: api, enumerable: true, writable: false, configurable: false });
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

std::string_view core_page_api_script() { return kCorePageApi; }

std::string_view launcher_page_api_script() { return kLauncherPageApi; }

std::string fill_key(std::string_view script, std::string_view key) {
    std::string out;
    out.reserve(script.size());
    std::size_t from = 0;
    for (;;) {
        std::size_t at = script.find(kKeyPlaceholder, from);
        if (at == std::string_view::npos) break;
        out.append(script.substr(from, at - from));
        out.append(key);
        from = at + kKeyPlaceholder.size();
    }
    out.append(script.substr(from));
    return out;
}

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

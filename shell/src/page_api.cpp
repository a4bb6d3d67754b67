#include "shell/page_api.h"

#include "support/json/json_writer.h"

namespace shell {

namespace {

// The page's half of the bridge. It runs first in every document of the main frame, in the page's own
// script world, so it captures everything it calls (event dispatch, JSON, Reflect.apply, the text node's
// data) before any script of the page could replace it. It holds no secret: a message goes, as JSON text,
// into a detached text node that only it and the bridge world's script hold (handed over during document
// start, before any page script runs), and an event on that node tells the bridge world, which adds the
// per-process key and posts it. Nothing a page script can reach ever sees the key or a message on its way.
//
// The text travels in the node's data, and the request and answer events are made once and dispatched again
// for every call: a call makes no DOM object, which keeps a round trip close to that of a bare script
// message. Neither event can be dispatched from inside its own dispatch: the page never holds the port, and
// answers come from promise reactions, never from a listener.
constexpr std::string_view kCorePageApi = R"JS(
(function () {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__SHELL__')) {
    return;
  }
  var apply = Reflect.apply;
  var defineProperty = Object.defineProperty;
  var freeze = Object.freeze;
  var createObject = Object.create;
  var JSONstringify = JSON.stringify;
  var JSONparse = JSON.parse;
  var toText = String;
  var PromiseCtor = Promise;
  var EventCtor = Event;
  var dispatchEvent = EventTarget.prototype.dispatchEvent;
  var addEventListener = EventTarget.prototype.addEventListener;
  var removeEventListener = EventTarget.prototype.removeEventListener;
  var relatedTargetOf = Object.getOwnPropertyDescriptor(MouseEvent.prototype, 'relatedTarget').get;
  var textData = Object.getOwnPropertyDescriptor(CharacterData.prototype, 'data');
  var readData = textData.get;
  var writeData = textData.set;
  var indexOf = String.prototype.indexOf;
  var slice = String.prototype.slice;
  var logError = console.error;
  var consoleObject = console;

  var port = null;
  var request = new EventCtor('__shell_bridge_request');
  var nextCallId = 1;
  var pending = createObject(null);

  function settle() {
    var text = apply(readData, port, []);
    var colon = apply(indexOf, text, [':']);
    var id = apply(slice, text, [0, colon]);
    var call = pending[id];
    if (colon < 0 || call === undefined) {
      return;
    }
    delete pending[id];
    var answer;
    try {
      answer = JSONparse(apply(slice, text, [colon + 1]));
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

  function adopt(event) {
    var offered = apply(relatedTargetOf, event, []);
    if (port || !offered) {
      return;
    }
    port = offered;
    apply(removeEventListener, document, ['__shell_bridge_offer', adopt]);
    apply(addEventListener, port, ['__shell_bridge_reply', settle]);
    apply(dispatchEvent, port, [new EventCtor('__shell_bridge_claim')]);
  }

  apply(addEventListener, document, ['__shell_bridge_offer', adopt]);
  apply(dispatchEvent, document, [new EventCtor('__shell_bridge_hello')]);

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
      if (!port) {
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
      pending[id] = { __proto__: null, resolve: resolve, reject: reject };
      try {
        apply(writeData, port, [message]);
        apply(dispatchEvent, port, [request]);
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

// The bridge world's half: it runs in the shell's own script world, whose globals no page script can reach,
// and that world alone has the message channel. At document start it offers the page's half a detached text
// node as their private port; once claimed, it offers nothing more. Each request read from the port gets the
// key in front and goes to the channel; each answer goes back through the port as "<id>:<answer JSON>". A
// template (see kKeyPlaceholder).
constexpr std::string_view kBridgeWorld = R"JS(
(function () {
  'use strict';
  var KEY = '__SHELL_IPC_KEY__';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.__shell_ipc;
  if (!channel) {
    return;
  }
  var port = document.createTextNode('');
  var answerEvent = new Event('__shell_bridge_reply');
  var claimed = false;
  var PREFIX = '{"id":';

  function answer(id, text) {
    port.data = id + ':' + text;
    port.dispatchEvent(answerEvent);
  }

  function offer() {
    if (!claimed) {
      document.dispatchEvent(new MouseEvent('__shell_bridge_offer', { relatedTarget: port }));
    }
  }

  port.addEventListener('__shell_bridge_claim', function () {
    claimed = true;
    document.removeEventListener('__shell_bridge_hello', offer);
  });
  port.addEventListener('__shell_bridge_request', function () {
    var text = port.data;
    var comma = text.indexOf(',');
    var id = text.slice(PREFIX.length, comma);
    if (comma < 0 || text.lastIndexOf(PREFIX, 0) !== 0 || !/^[0-9]{1,16}$/.test(id)) {
      return;
    }
    channel.postMessage('{"key":"' + KEY + '",' + text.slice(1)).then(function (reply) {
      answer(id, typeof reply === 'string' ? reply : JSON.stringify({ ok: false, error: 'no answer' }));
    }, function (e) {
      answer(id, JSON.stringify({ ok: false, error: String(e && e.message || e) }));
    });
  });
  document.addEventListener('__shell_bridge_hello', offer);
  offer();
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

std::string_view bridge_world_script() { return kBridgeWorld; }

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

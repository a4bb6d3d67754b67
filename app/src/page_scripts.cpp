/*
 * Holds the two page scripts of the main window and builds the download notice. Each patch sets a
 * window flag first, so running it again in the same page does nothing. Both take over only when
 * the user agent contains KAVOClient and window.__SHELL__.core.invoke is a function; otherwise the
 * browser's own behaviour stays.
 */
#include "app/src/page_scripts.h"

#include "support/json/json_writer.h"

namespace client_kavo_lib {

// The user agent and bridge are checked at each call, not at install. If print_page rejects, the
// browser's own print runs as the fallback and any error it throws is swallowed.
const std::string_view print_patch_script = R"JS(
(function () {
  if (window.__kavoPrintPatched) return;
  window.__kavoPrintPatched = true;
  var nativePrint = window.print.bind(window);
  window.print = function () {
    var ua = navigator.userAgent || '';
    var api = window.__SHELL__;
    var canInvoke = !!(api && api.core && typeof api.core.invoke === 'function');
    if (/KAVOClient/i.test(ua) && canInvoke) {
      api.core.invoke('print_page').catch(function (err) {
        console.warn('[kavo] print_page failed, fallback to window.print', err);
        try { nativePrint(); } catch (_) {}
      });
      return;
    }
    nativePrint();
  };
})();
)JS";

// The user agent is checked once, but the bridge at each click. The listener is registered for the
// capture phase. It takes only primary or middle clicks on links whose target is not empty, _self,
// _top or _parent, resolved against the page to http or https. The default is prevented only after
// the bridge is found.
const std::string_view link_patch_script = R"JS(
(function () {
  if (window.__kavoLinkPatched) return;
  window.__kavoLinkPatched = true;
  var ua = navigator.userAgent || '';
  if (!/KAVOClient/i.test(ua)) return;

  function opensNewContext(link) {
    var target = (link.getAttribute('target') || '').trim().toLowerCase();
    return !(target === '' || target === '_self' || target === '_top' || target === '_parent');
  }

  document.addEventListener('click', function (event) {
    if (event.defaultPrevented) return;
    if (event.button !== 0 && event.button !== 1) return;
    var node = event.target;
    var link = node && typeof node.closest === 'function' ? node.closest('a[href]') : null;
    if (!link || !opensNewContext(link)) return;

    var href = link.getAttribute('href') || '';
    if (href === '' || href.charAt(0) === '#' || /^javascript:/i.test(href)) return;
    var url;
    try {
      url = new URL(href, window.location.href);
    } catch (_) {
      return;
    }
    if (url.protocol !== 'http:' && url.protocol !== 'https:') return;

    var api = window.__SHELL__;
    if (!(api && api.core && typeof api.core.invoke === 'function')) return;
    event.preventDefault();
    api.core.invoke('open_external_url', { url: url.href }).catch(function (err) {
      console.warn('[kavo] open_external_url failed', err);
    });
  }, true);
})();
)JS";

// The message goes in as a JSON string literal, so quotes or line breaks in it cannot end the
// script's string. A page without showMessage shows nothing.
std::string download_notice_script(std::string_view message) {
    std::string script;
    script += "(function(){\n";
    script += "\t\t\tvar m = ";
    script += support::json::json_string(message);
    script += ";\n";
    script += "\t\t\tif (typeof showMessage === 'function') {\n";
    script += "\t\t\t\tshowMessage(m);\n";
    script += "\t\t\t} else if (typeof window.showMessage === 'function') {\n";
    script += "\t\t\t\twindow.showMessage(m);\n";
    script += "\t\t\t}\n";
    script += "\t\t})();";
    return script;
}

}  // namespace client_kavo_lib

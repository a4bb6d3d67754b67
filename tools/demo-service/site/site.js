// The demo site's script: shows whether the page runs in the client, announces messages, and tells
// the service what happened in the page (load, messages, the update lock), so that the service's
// console — and the end-to-end tests — can follow the client.
(function () {
  'use strict';

  var page = document.body.getAttribute('data-page') || 'unknown';
  var params = new URLSearchParams(location.search);

  function report(event, fields) {
    var query = new URLSearchParams({ event: event, page: page });
    Object.keys(fields || {}).forEach(function (key) { query.set(key, String(fields[key])); });
    return fetch('/report?' + query.toString(), { cache: 'no-store', keepalive: true })
      .catch(function () {});
  }

  var toastTimer = null;
  // The client calls this when one of the page's downloads has finished.
  window.showMessage = function (msg) {
    var toast = document.getElementById('toast');
    toast.textContent = msg;
    toast.classList.add('show');
    clearTimeout(toastTimer);
    toastTimer = setTimeout(function () { toast.classList.remove('show'); }, 3000);
    report('message', { msg: msg });
  };

  var ua = navigator.userAgent || '';
  var inClient = /KAVOClient/i.test(ua);
  var badge = document.getElementById('clientBadge');
  badge.textContent = inClient ? '已在 Kavo 客户端中打开' : '普通浏览器';
  if (!inClient) badge.classList.add('off');
  var uaText = document.getElementById('uaText');
  if (uaText) uaText.textContent = ua;

  function on(id, handler) {
    var element = document.getElementById(id);
    if (element) element.addEventListener('click', handler);
  }
  function openWindow() { window.open('/about.html?from=window-open'); }
  on('openBtn', openWindow);
  on('printBtn', function () { window.print(); });

  // The client dims and blocks the page while a forced update is on offer; tell the service what
  // the page looks like then.
  var lockReported = false;
  function reportLock() {
    if (lockReported || !document.getElementById('__kavo-update-lock-style')) return;
    lockReported = true;
    requestAnimationFrame(function () {
      var key = new KeyboardEvent('keydown', { key: 'a', bubbles: true, cancelable: true });
      var keyAllowed = document.body.dispatchEvent(key);
      report('locked', {
        flag: String(window.__kavoUpdateLock),
        overlay: getComputedStyle(document.body, '::after').backgroundColor,
        overflow: getComputedStyle(document.documentElement).overflowY,
        keydown: keyAllowed ? 'allowed' : 'cancelled'
      });
    });
  }
  new MutationObserver(reportLock).observe(document.documentElement, { childList: true, subtree: true });
  reportLock();

  // Automatic actions for the end-to-end tests, chosen by the query (?autotest=...).
  function clickLink(href, target) {
    var a = document.createElement('a');
    a.href = href;
    if (target) a.target = target;
    a.textContent = href;
    document.body.appendChild(a);
    a.click();
    a.remove();
  }

  var autotests = {
    // New-target links go to the system opener; others stay in the page; then a same-window link.
    links: function () {
      var origin = location.protocol + '//' + location.host;
      clickLink('HTTP://LOCALHOST:' + location.port + '/docs/../about.html?from=blank#top', '_blank');
      clickLink('mailto:support@kavo.example?subject=Kavo', '_blank');
      clickLink(origin + '/about.html?from=named', 'helpWindow');
      clickLink('javascript:void(0)', '_blank');
      clickLink('ftp://127.0.0.1/pub/file.txt', '_blank');
      report('links-clicked', {});
      document.getElementById('linkSelf').click();
    },
    // A window.open needs a real click: the whole page becomes one button.
    popup: function () {
      var big = document.getElementById('bigButton');
      big.classList.add('show');
      big.addEventListener('click', function () {
        var blank = window.open('about:blank');
        var opened = window.open('HTTP://127.0.0.1:' + location.port + '/a/./b/../about.html?from=window-open');
        report('popup-clicked', { blank: blank === null ? 'null' : 'window', opened: opened === null ? 'null' : 'window' });
      });
      report('popup-ready', {});
    },
    print: function () {
      window.print();
      report('print-called', {});
    },
    // A frame's own print(), which the client's print patch (main frame only) never sees.
    'frame-print': function () {
      var frame = document.createElement('iframe');
      frame.srcdoc = '<p>frame</p>';
      frame.addEventListener('load', function () {
        frame.contentWindow.print();
        report('print-called', { frame: true });
      });
      document.body.appendChild(frame);
    },
    // A page that asks for printing again and again, whatever the user does with the dialog.
    'print-again': function () {
      setInterval(function () { window.print(); }, 300);
      report('print-called', { again: true });
    }
  };

  window.addEventListener('load', function () {
    report('load', { t: Date.now(), client: inClient, from: params.get('from') || '', run: params.get('run') || '' });
    var mode = params.get('autotest');
    if (!mode) return;
    if (mode.indexOf('click:') === 0) {
      var target = document.getElementById(mode.slice(6));
      if (target) target.click();
      report('clicked', { id: mode.slice(6) });
    } else if (autotests[mode]) {
      autotests[mode]();
    }
  });
})();

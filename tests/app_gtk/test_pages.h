// Pages that stand in for the service's site in the client's "main" window. Elements that a test clicks
// with the real pointer are large blocks, so that the centre of each is easy to hit.
#pragma once

namespace app_gtk_test {

// Links of every kind the client's scripts tell apart, and a showMessage that keeps what it is told.
inline constexpr const char* kLinksPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>links</title>
<style>
  body { margin: 0; font: 16px sans-serif; }
  a { display: block; height: 60px; line-height: 60px; margin: 0 0 10px; background: #def; }
</style></head>
<body>
<a id="blank" href="https://docs.example.com/guide?x=1#part" target="_blank">blank</a>
<a id="self" href="/second.html" target="_self">self</a>
<a id="mail" href="mailto:help@example.com?subject=hi" target="_blank">mail</a>
<a id="download" href="/files/report.pdf" download>download</a>
<a id="broken" href="/files/broken.zip" download>broken download</a>
<a id="plainMail" href="mailto:help@example.com">plain mail</a>
<a id="plainTel" href="tel:+8610010001000">plain tel</a>
<a id="plainOther" href="someapp:open?item=1">plain link to another program</a>
<script>
  window.__messages = [];
  function showMessage(m) { window.__messages.push(m); }
</script>
</body></html>)";

inline constexpr const char* kSecondPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>second</title></head><body>second</body></html>)";

// Listens to the three update events and keeps each delivery as [name, payload].
inline constexpr const char* kListeningPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>listening</title></head><body>listening</body></html>)";

// A long page with a field, a link and a keydown listener of its own, for the lock of the main page.
inline constexpr const char* kLockPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>lock</title>
<style>
  body { margin: 0; font: 16px sans-serif; }
  #field { display: block; width: 400px; height: 40px; font-size: 20px; }
  #link { display: block; width: 400px; height: 60px; background: #def; }
  #spot { height: 200px; background: #eee; }
  #tall { height: 5000px; background: linear-gradient(#fff, #ccc); }
</style></head>
<body>
<input id="field" type="text">
<a id="link" href="/clicked.html">link</a>
<div id="spot">the wheel turns here</div>
<div id="tall"></div>
<script>
  window.__keys = [];
  window.__clicks = [];
  window.__wheels = [];
  document.addEventListener('wheel', function (event) {
    window.__wheels.push(event.defaultPrevented);
  });
  document.addEventListener('keydown', function (event) {
    window.__keys.push({ key: event.key, prevented: event.defaultPrevented });
  });
  document.addEventListener('click', function (event) {
    window.__clicks.push(event.target.tagName);
  });
</script>
</body></html>)";

// The same kind of page whose document loses its head before anything else runs.
inline constexpr const char* kHeadlessPage = R"(<!doctype html>
<html><head><meta charset="utf-8"><title>no head</title></head>
<body><p>no head</p>
<script>document.documentElement.removeChild(document.head);</script>
</body></html>)";

}  // namespace app_gtk_test

(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;

  function openUrl(url, openWith) { return invoke("plugin:opener|open_url", { url: String(url), with: openWith }); }

  Object.defineProperty(shell, "opener", {
    value: Object.freeze({
      openUrl: openUrl,
      openPath: function (path, openWith) { return invoke("plugin:opener|open_path", { path: String(path), with: openWith }); },
      revealItemInDir: function (path) { return invoke("plugin:opener|reveal_item_in_dir", { path: String(path) }); }
    }),
    enumerable: true
  });

  // A link meant for a new window (target "_blank", or a Ctrl/Shift click) to the web, mail or
  // telephone goes to the system's handler instead.
  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === "function" ? e.composedPath() : [];
    var link = null;
    for (var i = 0; i < path.length; i++) {
      if (path[i] instanceof HTMLAnchorElement) { link = path[i]; break; }
    }
    if (!link || !link.href) return;
    if (link.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(link.href); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    openUrl(url.href).catch(function () {});
  });
})();

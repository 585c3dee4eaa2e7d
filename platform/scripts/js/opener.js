(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  Object.defineProperty(shell, "opener", {
    value: Object.freeze({
      openUrl: function (url, openWith) { return invoke("plugin:opener|open_url", { url: String(url), with: openWith }); },
      openPath: function (path, openWith) { return invoke("plugin:opener|open_path", { path: String(path), with: openWith }); },
      revealItemInDir: function (path) { return invoke("plugin:opener|reveal_item_in_dir", { path: String(path) }); }
    }),
    enumerable: true
  });
})();

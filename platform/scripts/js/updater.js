(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;

  function options(o) { return Object.assign({}, o || {}); }

  Object.defineProperty(shell, "updater", {
    value: Object.freeze({
      // Resolves to the update's metadata (version, date, body, ...) or null when up to date.
      check: function (o) { return invoke("plugin:updater|check", options(o)); },
      download: function (o) { return invoke("plugin:updater|download", options(o)); },
      install: function (o) { return invoke("plugin:updater|install", options(o)); },
      downloadAndInstall: function (o) { return invoke("plugin:updater|download_and_install", options(o)); }
    }),
    enumerable: true
  });
})();

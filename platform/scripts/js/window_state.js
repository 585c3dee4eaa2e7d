(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  var StateFlags = Object.freeze({
    SIZE: 1, POSITION: 2, MAXIMIZED: 4, VISIBLE: 8, DECORATIONS: 16, FULLSCREEN: 32, ALL: 63
  });

  function flagsOf(flags) { return flags === undefined ? StateFlags.ALL : Number(flags); }

  Object.defineProperty(shell, "windowState", {
    value: Object.freeze({
      StateFlags: StateFlags,
      saveWindowState: function (flags) {
        return invoke("plugin:window-state|save_window_state", { flags: flagsOf(flags) });
      },
      restoreState: function (label, flags) {
        return invoke("plugin:window-state|restore_state", { label: String(label), flags: flagsOf(flags) });
      },
      filename: function () { return invoke("plugin:window-state|filename"); }
    }),
    enumerable: true
  });
})();

(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  Object.defineProperty(shell, "autostart", {
    value: Object.freeze({
      enable: function () { return invoke("plugin:autostart|enable"); },
      disable: function () { return invoke("plugin:autostart|disable"); },
      isEnabled: function () { return invoke("plugin:autostart|is_enabled"); }
    }),
    enumerable: true
  });
})();

(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  Object.defineProperty(shell, "notification", {
    value: Object.freeze({
      // `options`: a title, or an object with title, body and the further fields of the facility.
      sendNotification: function (options) {
        var opts = typeof options === "string" ? { title: options } : Object.assign({}, options);
        return invoke("plugin:notification|notify", { options: opts });
      },
      requestPermission: function () { return invoke("plugin:notification|request_permission"); },
      isPermissionGranted: function () { return invoke("plugin:notification|is_permission_granted"); }
    }),
    enumerable: true
  });
})();

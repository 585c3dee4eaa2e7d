(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  var event = shell.event;
  Object.defineProperty(shell, "deepLink", {
    value: Object.freeze({
      // The links the running program was last handed, or null.
      getCurrent: function () { return invoke("plugin:deep-link|get_current"); },
      // Calls `handler` with the array of URLs of every later "deep-link://new-url" event;
      // resolves to a function that stops it.
      onOpenUrl: function (handler) {
        if (typeof handler !== "function") {
          return Promise.reject(new TypeError("onOpenUrl expects a function"));
        }
        return event.listen("deep-link://new-url", function (e) { handler(e.payload); });
      }
    }),
    enumerable: true
  });
})();

(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  var BaseTarget = typeof EventTarget === "function" ? EventTarget : Object;

  // What the page reads as Notification.permission: "default" while this script runs, then
  // "denied": this system does not grant pages the notification facility.
  var permission = "default";

  function requestPermission(callback) {
    return invoke("plugin:notification|request_permission").then(
      function (answer) {
        if (answer === "granted" || answer === "denied" || answer === "default") permission = answer;
        return permission;
      },
      function () { return permission; }
    ).then(function (result) {
      if (typeof callback === "function") callback(result);
      return result;
    });
  }

  class Notification extends BaseTarget {
    constructor(title, options) {
      super();
      var opts = options || {};
      this.title = String(title);
      this.body = opts.body === undefined ? "" : String(opts.body);
      this.tag = opts.tag === undefined ? "" : String(opts.tag);
      this.icon = opts.icon === undefined ? "" : String(opts.icon);
      this.data = opts.data === undefined ? null : opts.data;
      this.onclick = null;
      this.onclose = null;
      this.onerror = null;
      this.onshow = null;
      invoke("plugin:notification|notify", { options: Object.assign({}, opts, { title: this.title }) })
        .catch(function () {});
    }
    close() {}
    static get permission() { return permission; }
    static requestPermission(callback) { return requestPermission(callback); }
  }

  Object.defineProperty(window, "Notification", {
    value: Notification, writable: true, configurable: true, enumerable: false
  });

  Promise.resolve().then(function () { permission = "denied"; });
})();

(function () {
  "use strict";
  var shell = window.__TRELLIS__;
  if (!shell || typeof shell.invoke !== "function") return;
  var invoke = shell.invoke;
  var LEVELS = { trace: 1, debug: 2, info: 3, warn: 4, error: 5 };

  // The first stack frame outside this script names where a record came from.
  function caller() {
    var stack = String(new Error().stack || "").split("\n");
    for (var i = 0; i < stack.length; i++) {
      var line = stack[i].trim();
      if (line && line.indexOf("@") >= 0 && !/^(caller|record|trace|debug|info|warn|error)@/.test(line)) {
        return line;
      }
    }
    return "";
  }

  function record(level, message, options) {
    var opts = options || {};
    var args = {
      level: LEVELS[level],
      message: String(message),
      location: caller(),
      file: opts.file,
      line: opts.line,
      keyValues: opts.keyValues
    };
    return invoke("plugin:log|log", args);
  }

  var api = {};
  Object.keys(LEVELS).forEach(function (level) {
    api[level] = function (message, options) { return record(level, message, options); };
  });
  Object.defineProperty(shell, "log", { value: Object.freeze(api), enumerable: true });
})();

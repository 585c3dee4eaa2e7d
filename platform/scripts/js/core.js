(function () {
  "use strict";
  if (window.__TRELLIS__) return;

  // The native side puts this page's IPC key on window just before this script; only the main
  // frame gets it, so messages from frames inside the page are refused natively.
  var key = window.__TRELLIS_IPC_KEY__;
  delete window.__TRELLIS_IPC_KEY__;
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.trellis;
  if (!channel || typeof key !== "string") return;

  // Taken before any page script runs, so that the page cannot reroute its own calls.
  var post = channel.postMessage.bind(channel);
  var stringify = JSON.stringify;
  var parse = JSON.parse;
  var PromiseCtor = Promise;
  var MapCtor = Map;

  function bytesOf(args) {
    var view = null;
    if (args instanceof ArrayBuffer) view = new Uint8Array(args);
    else if (ArrayBuffer.isView(args)) view = new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return view ? Array.prototype.slice.call(view) : null;
  }

  // Calls a command; resolves with its value or rejects with its error value.
  function invoke(cmd, args) {
    return new PromiseCtor(function (resolve, reject) {
      var message = { key: key, cmd: String(cmd) };
      var bytes = bytesOf(args);
      if (bytes) message.bytes = bytes;
      else message.payload = args === undefined ? {} : args;
      post(stringify(message)).then(function (reply) {
        var answer = parse(reply);
        if (answer.ok) resolve(answer.value);
        else reject(answer.value);
      }, function (error) {
        reject(error && error.message ? error.message : String(error));
      });
    });
  }

  // Application events: handlers live in this page; the core tells the page which one to call.
  var nextHandler = 1;
  var eventHandlers = new MapCtor();

  function unlistenBy(event, eventId, handler) {
    eventHandlers.delete(handler);
    return invoke("plugin:event|unlisten", { event: event, eventId: eventId });
  }

  // Resolves to a function that stops the subscription.
  function listen(event, handler) {
    if (typeof handler !== "function") {
      return PromiseCtor.reject(new TypeError("listen expects a function"));
    }
    var name = String(event);
    var id = nextHandler++;
    eventHandlers.set(id, handler);
    return invoke("plugin:event|listen", { event: name, handler: id }).then(function (eventId) {
      return function () { return unlistenBy(name, eventId, id); };
    }, function (error) {
      eventHandlers.delete(id);
      throw error;
    });
  }

  function once(event, handler) {
    var stop = null;
    var done = false;
    return listen(event, function (e) {
      if (done) return;
      done = true;
      if (stop) stop();
      handler(e);
    }).then(function (unlisten) {
      stop = unlisten;
      if (done) unlisten();
      return unlisten;
    });
  }

  function unlisten(event, eventId) {
    return invoke("plugin:event|unlisten", { event: String(event), eventId: eventId });
  }

  function emit(event, payload) {
    return invoke("plugin:event|emit", { event: String(event), payload: payload });
  }

  function emitTo(target, event, payload) {
    return invoke("plugin:event|emit_to", { target: String(target), event: String(event), payload: payload });
  }

  function receive(message) {
    if (!message || message.kind !== "event") return;
    var handler = eventHandlers.get(message.handler);
    if (!handler) return;
    try {
      handler({ event: message.event, id: message.listener, payload: message.payload });
    } catch (error) {
      setTimeout(function () { throw error; });
    }
  }

  // Loads `url` (relative to the page) in this window as a link would: where the window decides
  // its navigations before they start, the decision comes first.
  function navigate(url) {
    var href = String(url);
    var asked = new CustomEvent("trellis:navigate", { detail: href, cancelable: true });
    if (window.dispatchEvent(asked)) window.location.href = href;
  }

  var shell = {};
  Object.defineProperty(shell, "invoke", { value: invoke, enumerable: true });
  Object.defineProperty(shell, "navigate", { value: navigate, enumerable: true });
  Object.defineProperty(shell, "event", {
    value: Object.freeze({ listen: listen, once: once, unlisten: unlisten, emit: emit, emitTo: emitTo }),
    enumerable: true
  });
  Object.defineProperty(window, "__TRELLIS_INTERNALS__", { value: Object.freeze({ receive: receive }) });
  Object.defineProperty(window, "__TRELLIS__", { value: shell, enumerable: true });
})();

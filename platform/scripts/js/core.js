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
  var URLCtor = URL;
  var SvgString = SVGAnimatedString;

  // The native side refuses a larger message with the same text; refused here, a large
  // argument is neither copied into the message nor sent.
  var maxMessageBytes = 1048576;
  var oversized = "invalid IPC message: larger than 1048576 bytes";

  function bytesOf(args) {
    if (args instanceof ArrayBuffer) return new Uint8Array(args);
    if (ArrayBuffer.isView(args)) return new Uint8Array(args.buffer, args.byteOffset, args.byteLength);
    return null;
  }

  // The message: the key, the command as a JSON string, then its arguments as JSON, or "B" and
  // the bytes as a JSON array. Its UTF-8 size is at least its length, and each byte of a byte
  // body takes at least two characters ("0,").
  function messageOf(cmd, args) {
    var head = key + stringify(String(cmd));
    var bytes = bytesOf(args);
    var text;
    if (bytes) {
      if (bytes.length * 2 > maxMessageBytes) return null;
      text = head + "B" + stringify(Array.prototype.slice.call(bytes));
    } else {
      var json = stringify(args);  // nothing for undefined, a function or a symbol
      text = head + (json === undefined ? "{}" : json);
    }
    return text.length > maxMessageBytes ? null : text;
  }

  // Calls a command; resolves with its value or rejects with its error value.
  function invoke(cmd, args) {
    var text;
    try {
      text = messageOf(cmd, args);
    } catch (error) {
      return PromiseCtor.reject(error);
    }
    if (text === null) return PromiseCtor.reject(oversized);
    return post(text).then(function (reply) {
      var answer = parse(reply);
      if (answer.ok) return answer.value;
      throw answer.value;
    }, function (error) {
      throw error && error.message ? error.message : String(error);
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
  // its navigations before they start, the decision comes first. An SVG link's address (an
  // SVGAnimatedString) is its resolved base value.
  function navigate(url) {
    var href = url instanceof SvgString ? new URLCtor(url.baseVal, document.baseURI).href : String(url);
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

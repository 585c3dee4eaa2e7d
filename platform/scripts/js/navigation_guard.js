// Runs in the main frame only, in a script world of its own: page scripts and frames can neither
// reach its channel to the window's navigation handler nor change what it reads from the page.
// The window appends the call with the web origins that stay in the window.
(function (kept) {
  "use strict";
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.trellis_navigation;
  if (!channel) return;

  // A web target of another origin, or null.
  function leaving(href) {
    var url;
    try { url = new URL(href, document.baseURI); } catch (error) { return null; }
    if (url.protocol !== "http:" && url.protocol !== "https:") return null;
    return kept.indexOf(url.origin) < 0 ? url : null;
  }

  // Asks the window's handler first; `go` runs only when it keeps the target in the window.
  function decide(href, go) {
    channel.postMessage(href).then(function (allowed) { if (allowed === true) go(); }, function () {});
  }

  // A form's controls shadow its properties by their names (`form.action` is then the control
  // named "action"), so page elements are read through the prototypes' own getters and methods.
  var formAction = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, "action").get;
  var formMethod = Object.getOwnPropertyDescriptor(HTMLFormElement.prototype, "method").get;
  var hasAttribute = Element.prototype.hasAttribute;
  var getAttribute = Element.prototype.getAttribute;
  var hasAttributeNS = Element.prototype.hasAttributeNS;
  var XLINK = "http://www.w3.org/1999/xlink";

  // The element's target in lower case; <base target> counts.
  function targetOf(element, attribute) {
    var base = document.querySelector("base[target]");
    var target = hasAttribute.call(element, attribute) ? getAttribute.call(element, attribute)
                                                       : base ? getAttribute.call(base, "target") : "";
    return target.trim().toLowerCase();
  }

  // No target, "_self", "_top" or "_parent" (this is the top document).
  function thisWindow(element, attribute) {
    return ["", "_self", "_top", "_parent"].indexOf(targetOf(element, attribute)) >= 0;
  }

  // Runs `decide` where the event ends, after the page's own listeners there: at `window`, or at
  // the node where a page listener stopped its propagation. The guard's listeners, added to each
  // node of the event's path as it sets out, follow the page's own on that node; whether the page
  // cancelled the event is known by then. A listener that stops the event at once
  // (stopImmediatePropagation) leaves it to the filter.
  function whenPageIsDone(e, decide) {
    var path = e.composedPath();
    var listening = new AbortController();
    var ended = function (event) {
      if (event !== e || (!event.cancelBubble && event.currentTarget !== window)) return;
      listening.abort();
      decide();
    };
    path.forEach(function (node) {
      node.addEventListener(e.type, ended, { signal: listening.signal });
      if (node !== window) node.addEventListener(e.type, ended, { signal: listening.signal, capture: true });
    });
    setTimeout(function () { listening.abort(); }, 0);
  }

  // The nearest link on a click's path, HTML or SVG.
  function linkOn(path) {
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node instanceof HTMLAnchorElement || node instanceof HTMLAreaElement || node instanceof SVGAElement) {
        return node;
      }
    }
    return null;
  }

  // The absolute address a link leads to, or null when it has none.
  function addressOf(link) {
    if (link instanceof SVGAElement) {
      if (!hasAttribute.call(link, "href") && !hasAttributeNS.call(link, XLINK, "href")) return null;
      try { return new URL(link.href.baseVal, document.baseURI).href; } catch (error) { return null; }
    }
    return hasAttribute.call(link, "href") ? link.href : null;
  }

  // A request for a new window: a main-button click on a link aimed at "_blank" or made with
  // Ctrl, Shift or Meta held (Ctrl+Enter on a link too: the engine clicks it with the key's
  // modifiers), or a middle click on any link. It is taken as it reaches the document, before
  // the page's listeners on the link's way, as the window's initialization script takes its
  // target="_blank" anchors; one already cancelled by then (by that script, for one) is left
  // alone. The window's handler decides its address, and what it keeps opens in this window. A
  // listener on window that stops the event leaves it to the web view's own new-window request,
  // or, for a middle click, to the filter.
  function newWindowAsked(e, link) {
    document.addEventListener(e.type, function (event) {
      if (event !== e || e.defaultPrevented) return;
      var href = addressOf(link);
      if (href === null || hasAttribute.call(link, "download")) return;
      e.preventDefault();
      decide(href, function () { location.assign(href); });
    }, { capture: true, once: true });
  }

  window.addEventListener("auxclick", function (e) {
    var link = e.button === 1 ? linkOn(e.composedPath()) : null;
    if (link) newWindowAsked(e, link);
  }, true);

  window.addEventListener("click", function (e) {
    if (e.button !== 0 || e.altKey) return;
    var link = linkOn(e.composedPath());
    if (!link) return;
    if (e.ctrlKey || e.shiftKey || e.metaKey || targetOf(link, "target") === "_blank") return newWindowAsked(e, link);
    whenPageIsDone(e, function () {
      var href = e.defaultPrevented ? null : addressOf(link);
      if (href === null || hasAttribute.call(link, "download") || !thisWindow(link, "target")) return;
      var url = leaving(href);
      if (!url) return;
      e.preventDefault();
      decide(url.href, function () { location.assign(url.href); });
    });
  }, true);

  // A GET form's data replace the action's query, as the browser would build the address.
  function withQuery(url, form, submitter) {
    var params = new URLSearchParams();
    new FormData(form, submitter).forEach(function (value, name) {
      params.append(name, typeof value === "string" ? value : value.name);
    });
    var hash = url.hash;
    url.hash = "";
    url.search = "";
    return url.href + "?" + params.toString() + hash;
  }

  window.addEventListener("submit", function (e) {
    var form = e.target;
    if (!(form instanceof HTMLFormElement)) return;
    whenPageIsDone(e, function () {
      if (e.defaultPrevented) return;
      var submitter = e.submitter || null;
      var own = function (attribute) { return submitter !== null && hasAttribute.call(submitter, attribute); };
      var method = own("formmethod") ? submitter.formMethod : formMethod.call(form);
      if (method === "dialog" || !(own("formtarget") ? thisWindow(submitter, "formtarget") : thisWindow(form, "target"))) {
        return;
      }
      var url = leaving(own("formaction") ? submitter.formAction : formAction.call(form));
      if (!url) return;
      var href = method === "post" ? url.href : withQuery(url, form, submitter);
      e.preventDefault();
      decide(href, function () {
        if (method === "post") HTMLFormElement.prototype.submit.call(form);
        else location.assign(href);
      });
    });
  }, true);

  // __TRELLIS__.navigate (window.open, target="_blank" links): taken here, so the page's side
  // does not navigate itself.
  window.addEventListener("trellis:navigate", function (e) {
    var target;
    try { target = new URL(e.detail, document.baseURI); } catch (error) { return; }
    e.preventDefault();
    if (leaving(target.href)) decide(target.href, function () { location.assign(target.href); });
    else location.assign(target.href);
  });
})

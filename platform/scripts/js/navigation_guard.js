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

  // No target, "_self", "_top" or "_parent" (this is the top document); <base target> counts.
  function thisWindow(element, attribute) {
    var base = document.querySelector("base[target]");
    var target = element.hasAttribute(attribute) ? element.getAttribute(attribute)
                                                 : base ? base.getAttribute("target") : "";
    return ["", "_self", "_top", "_parent"].indexOf(target.trim().toLowerCase()) >= 0;
  }

  window.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.ctrlKey || e.shiftKey || e.metaKey || e.altKey) return;
    var path = e.composedPath();
    var link = null;
    for (var i = 0; i < path.length && !link; i++) {
      if (path[i] instanceof HTMLAnchorElement || path[i] instanceof HTMLAreaElement) link = path[i];
    }
    if (!link || !link.hasAttribute("href") || link.hasAttribute("download") || !thisWindow(link, "target")) return;
    var url = leaving(link.href);
    if (!url) return;
    e.preventDefault();
    decide(url.href, function () { location.assign(url.href); });
  });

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
    if (e.defaultPrevented || !(form instanceof HTMLFormElement)) return;
    var submitter = e.submitter || null;
    var own = function (attribute) { return submitter && submitter.hasAttribute(attribute); };
    var method = own("formmethod") ? submitter.formMethod : form.method;
    if (method === "dialog" || !(own("formtarget") ? thisWindow(submitter, "formtarget") : thisWindow(form, "target"))) {
      return;
    }
    var url = leaving(own("formaction") ? submitter.formAction : form.action);
    if (!url) return;
    var href = method === "post" ? url.href : withQuery(url, form, submitter);
    e.preventDefault();
    decide(href, function () {
      if (method === "post") HTMLFormElement.prototype.submit.call(form);
      else location.assign(href);
    });
  });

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

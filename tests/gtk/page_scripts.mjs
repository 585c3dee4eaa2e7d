// The page scripts in a bare JavaScript context: facility texts and the facilities' own page
// scripts change nothing without the global object; each facility text adds exactly its one
// read-only property to it and nothing else; the core text needs the native channel and its
// key; invoke's wire; the notification page script's permission turns "denied" right after the
// script has run; the navigation guard's handling of clicks made with modifier keys.
// Usage: node page_scripts.mjs <folder of the scripts>
import assert from "node:assert/strict";
import fs from "node:fs";
import path from "node:path";
import vm from "node:vm";

const dir = process.argv[2];
const text = (name) => fs.readFileSync(path.join(dir, `${name}.js`), "utf8");
const properties = {
  autostart: "autostart", deep_link: "deepLink", log: "log", notification: "notification",
  opener: "opener", updater: "updater", window_state: "windowState",
};
const facilities = Object.keys(properties);
const pageScripts = ["notification_page", "opener_page"];
let passed = 0;
let failed = 0;

async function check(name, fn) {
  try {
    await fn();
    passed++;
  } catch (error) {
    failed++;
    console.error(`FAIL ${name}: ${error.message}`);
  }
}

function context(extra = {}) {
  const window = { ...extra };
  // The page's constructors the core script takes at load (Node has no SVG, so a stand-in class).
  const SVGAnimatedString = class {};
  const ctx = vm.createContext({ window, Promise, JSON, Map, ArrayBuffer, Uint8Array, EventTarget, setTimeout, URL,
                                 SVGAnimatedString });
  window.addEventListener = () => { throw new Error("listener added"); };
  return { ctx, window };
}

await check("facility texts without the global object", () => {
  for (const name of [...facilities, ...pageScripts]) {
    const { ctx, window } = context();
    const before = Object.getOwnPropertyNames(window).sort();
    vm.runInContext(text(name), ctx);
    assert.deepEqual(Object.getOwnPropertyNames(window).sort(), before, name);
  }
});

await check("the core text without the native channel", () => {
  const { ctx, window } = context({ __TRELLIS_IPC_KEY__: "k" });
  vm.runInContext(text("core"), ctx);
  assert.equal(window.__TRELLIS__, undefined);
  assert.equal("__TRELLIS_IPC_KEY__" in window, false);
});

// Each message sent is the key, the command as a JSON string, then the arguments as JSON or "B"
// and the bytes; `sent` holds them as {key, cmd, payload} or {key, cmd, bytes}.
function withChannel(answer) {
  const sent = [];
  const channel = {
    postMessage(message) {
      const quote = message.indexOf('"');
      const literal = message.slice(quote).match(/^"(?:[^"\\]|\\.)*"/)[0];
      const cmd = JSON.parse(literal);
      const rest = message.slice(quote + literal.length);
      const body = rest.startsWith("B") ? { bytes: JSON.parse(rest.slice(1)) } : { payload: JSON.parse(rest) };
      sent.push({ key: message.slice(0, quote), cmd, ...body });
      return Promise.resolve(answer(sent.at(-1)));
    },
  };
  const { ctx, window } = context({ __TRELLIS_IPC_KEY__: "secret", webkit: { messageHandlers: { trellis: channel } } });
  vm.runInContext(text("core"), ctx);
  return { window, sent, ctx };
}

await check("invoke carries the key, the command and the arguments", async () => {
  const { window, sent } = withChannel((m) => JSON.stringify(m.cmd === "bad" ? { ok: false, value: "bad payload" } : { ok: true, value: { n: 1 } }));
  assert.equal("__TRELLIS_IPC_KEY__" in window, false);
  assert.deepEqual(await window.__TRELLIS__.invoke("cmd", { a: [1, "x"] }), { n: 1 });
  await assert.rejects(window.__TRELLIS__.invoke("bad"), (e) => e === "bad payload");
  await window.__TRELLIS__.invoke("bytes", new Uint8Array([0, 255]));
  assert.deepEqual(sent, [
    { key: "secret", cmd: "cmd", payload: { a: [1, "x"] } },
    { key: "secret", cmd: "bad", payload: {} },
    { key: "secret", cmd: "bytes", bytes: [0, 255] },
  ]);
});

await check("a call over the message size cap is refused before it is sent", async () => {
  const { window, sent } = withChannel(() => JSON.stringify({ ok: true, value: null }));
  const oversized = "invalid IPC message: larger than 1048576 bytes";
  const invoke = window.__TRELLIS__.invoke;
  // The key ("secret"), the command ("c") and {"s":""} take 17 characters.
  await invoke("c", { s: "x".repeat(1048576 - 17) });
  await assert.rejects(invoke("c", { s: "x".repeat(1048576 - 16) }), (e) => e === oversized);
  await assert.rejects(invoke("c", { s: "x".repeat(64 * 1024 * 1024) }), (e) => e === oversized);
  await assert.rejects(window.__TRELLIS__.event.listen("e".repeat(2 * 1048576), () => {}), (e) => e === oversized);
  await assert.rejects(invoke("c", new ArrayBuffer(32 * 1024 * 1024)), (e) => e === oversized);
  await assert.rejects(invoke("c", new Uint8Array(600000)), (e) => e === oversized);
  await assert.rejects(invoke("c", new Uint8Array(300000).fill(255)), (e) => e === oversized);
  await invoke("c", new Uint8Array(200000));
  assert.deepEqual(sent.map((m) => (m.payload ? m.payload.s.length : m.bytes.length)), [1048576 - 17, 200000]);
});

await check("a call whose arguments cannot be written rejects with the writer's error", async () => {
  const { window, sent } = withChannel(() => JSON.stringify({ ok: true, value: null }));
  const cyclic = {};
  cyclic.self = cyclic;
  await assert.rejects(window.__TRELLIS__.invoke("c", cyclic), TypeError);
  await assert.rejects(window.__TRELLIS__.invoke("c", { n: 1n }), TypeError);
  assert.equal(sent.length, 0);
});

await check("the global object is fixed", () => {
  const { window, ctx } = withChannel(() => "{}");
  vm.runInContext('"use strict"; try { window.__TRELLIS__ = 1; } catch (e) {}', ctx);
  assert.equal(typeof window.__TRELLIS__.invoke, "function");
  assert.equal(Object.getOwnPropertyDescriptor(window, "__TRELLIS__").configurable, false);
});

await check("each facility text adds its one read-only property and nothing else", async () => {
  for (const name of facilities) {
    const { window, ctx } = withChannel(() => JSON.stringify({ ok: false, value: "refused" }));
    const shell = window.__TRELLIS__;
    const windowBefore = Object.getOwnPropertyNames(window).sort();
    const shellBefore = Object.getOwnPropertyNames(shell);
    vm.runInContext(text(name), ctx);
    await Promise.resolve();
    assert.deepEqual(Object.getOwnPropertyNames(window).sort(), windowBefore, name);
    assert.deepEqual(Object.getOwnPropertyNames(shell), [...shellBefore, properties[name]], name);
    const added = Object.getOwnPropertyDescriptor(shell, properties[name]);
    assert.equal(added.writable || added.configurable, false, name);
  }
});

await check("notification page script: permission default, then denied", async () => {
  const { window, ctx } = withChannel(() => JSON.stringify({ ok: false, value: "refused" }));
  vm.runInContext(text("notification_page"), ctx);
  assert.equal(window.Notification.permission, "default");
  await Promise.resolve();
  assert.equal(window.Notification.permission, "denied");
  assert.equal(await window.Notification.requestPermission(), "denied");
});

// The navigation guard in a stand-in DOM that is just enough to carry a click along its path:
// listeners by phase (capture from window down, then bubbling up), `once` and `signal`.
function guardedPage(allowed) {
  const asked = [];
  const loaded = [];
  class Target {
    constructor() { this.listeners = []; }
    addEventListener(type, listener, options = {}) {
      const entry = { type, listener, capture: options === true || options.capture === true, once: !!options.once };
      if (options.signal) {
        if (options.signal.aborted) return;
        options.signal.addEventListener("abort", () => this.remove(entry));
      }
      this.listeners.push(entry);
    }
    remove(entry) { this.listeners = this.listeners.filter((e) => e !== entry); }
    fire(event, capture) {
      event.currentTarget = this;
      for (const entry of [...this.listeners]) {
        if (entry.type !== event.type || entry.capture !== capture) continue;
        if (entry.once) this.remove(entry);
        entry.listener.call(this, event);
      }
    }
  }
  class Element extends Target {
    constructor(attributes) { super(); this.attributes = attributes; }
    hasAttribute(name) { return name in this.attributes; }
    getAttribute(name) { return this.hasAttribute(name) ? this.attributes[name] : null; }
    hasAttributeNS() { return false; }
  }
  class HTMLAnchorElement extends Element {
    get href() { return new URL(this.attributes.href, "https://app.example/page").href; }
  }
  class HTMLFormElement extends Element { get action() { return ""; } get method() { return "get"; } }
  const window = new Target();
  window.webkit = { messageHandlers: { trellis_navigation: {
    postMessage(href) { asked.push(href); return Promise.resolve(allowed); },
  } } };
  const document = new Target();
  document.baseURI = "https://app.example/page";
  document.querySelector = () => null;
  const ctx = vm.createContext({
    window, document, location: { assign: (href) => loaded.push(href) }, URL, URLSearchParams, AbortController,
    setTimeout, Element, HTMLAnchorElement, HTMLFormElement, HTMLAreaElement: class extends Element {},
    SVGAElement: class extends Element {},
  });
  vm.runInContext(`(${text("navigation_guard")})(["https://app.example"]);`, ctx);
  // A click on a link with `attributes`, with the keys of `held` down; the page may cancel it on
  // window before it reaches the document.
  const click = async (attributes, held, pageCancels) => {
    const link = new HTMLAnchorElement(attributes);
    const path = [link, document, window];
    if (pageCancels) window.addEventListener("click", (e) => e.preventDefault(), true);
    const event = {
      type: "click", button: 0, ctrlKey: false, shiftKey: false, metaKey: false, altKey: false, ...held,
      defaultPrevented: false, cancelBubble: false, composedPath: () => path,
      preventDefault() { this.defaultPrevented = true; },
    };
    for (const node of [...path].reverse()) node.fire(event, true);
    for (const node of path) node.fire(event, false);
    await new Promise((resolve) => setTimeout(resolve, 0));
    return event.defaultPrevented;
  };
  return { asked, loaded, click };
}

await check("navigation guard: a click with Ctrl, Shift or Meta is decided like a new window's", async () => {
  const other = "https://other.example/x?y=1";
  const own = "https://app.example/reports";
  // (what, the link's attributes, keys held, whether the page cancels the click first, the
  // handler's answer, then: the click cancelled, the addresses asked about, those loaded)
  const cases = [
    ["Ctrl, another site", { href: other }, { ctrlKey: true }, false, false, true, [other], []],
    ["Shift, another site", { href: other }, { shiftKey: true }, false, false, true, [other], []],
    ["Meta, another site", { href: other }, { metaKey: true }, false, false, true, [other], []],
    ["Ctrl+Shift, the application", { href: "/reports" }, { ctrlKey: true, shiftKey: true }, false, true, true,
     [own], [own]],
    ["Ctrl, a download link", { href: other, download: "" }, { ctrlKey: true }, false, true, false, [], []],
    ["Ctrl, cancelled by the page first", { href: other }, { ctrlKey: true }, true, true, true, [], []],
    ["Alt, left to the engine", { href: other }, { altKey: true }, false, true, false, [], []],
    ["Ctrl+Alt, left to the engine", { href: other }, { ctrlKey: true, altKey: true }, false, true, false, [], []],
  ];
  for (const [what, attributes, held, pageCancels, allowed, cancelled, asked, loaded] of cases) {
    const page = guardedPage(allowed);
    assert.equal(await page.click(attributes, held, pageCancels), cancelled, what);
    assert.deepEqual(page.asked, asked, what);
    assert.deepEqual(page.loaded, loaded, what);
  }
});

console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

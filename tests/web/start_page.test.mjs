// The local start page in a real browser: headless Chromium driven by playwright-core.
// The page and its logo come from a server on 127.0.0.1; every request to any other origin
// (the probe and the hand-over) is answered by page.route, so nothing reaches the network.
// Page timers run on Playwright's paused clock and move only when a test says so.
//
//   node start_page.test.mjs --page <index.html as embedded> --logo <logo.png> --origin <origin>
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { readFileSync } from 'node:fs';
import http from 'node:http';
import { parseArgs } from 'node:util';

const require = createRequire(new URL('../node/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const { values: args } = parseArgs({
  options: { page: { type: 'string' }, logo: { type: 'string' }, origin: { type: 'string' } },
});
const PAGE = readFileSync(args.page);
const LOGO = readFileSync(args.logo);
const ORIGIN = args.origin;  // the page's own copy of the remote origin

const TEXTS = {
  ru: ['Нет подключения к интернету',
    'Halvoran работает с данными станций в облаке. Проверьте сеть — приложение продолжит само, как только связь появится.',
    'Повторить'],
  uk: ['Немає підключення до інтернету',
    'Halvoran працює з даними станцій у хмарі. Перевірте мережу — застосунок продовжить сам, щойно з’явиться зв’язок.',
    'Повторити'],
  en: ['No internet connection',
    'Halvoran works with your stations’ data in the cloud. Check your network — the app will continue automatically once you are back online.',
    'Retry'],
  es: ['Sin conexión a internet',
    'Halvoran trabaja con los datos de sus plantas en la nube. Compruebe la red: la aplicación continuará automáticamente al recuperar la conexión.',
    'Reintentar'],
};

let server, base, browser;

before(async () => {
  server = http.createServer((req, res) => {
    const files = { '/index.html': [PAGE, 'text/html'], '/logo.png': [LOGO, 'image/png'] };
    const file = files[req.url.split('?')[0]];
    res.writeHead(file ? 200 : 404, { 'Content-Type': file ? file[1] : 'text/plain' });
    res.end(file ? file[0] : 'not found');
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  base = `http://127.0.0.1:${server.address().port}`;
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking',
      '--disable-component-update', '--no-first-run'],
  });
});

after(async () => {
  await browser?.close();
  server?.close();
});

// Opens the start page. Probes wait in a queue until the test answers them; the root of any
// other origin answers with a small "remote application" page.
async function open({ locale, language, target, query = '' } = {}) {
  const context = await browser.newContext(locale === undefined ? {} : { locale });
  const page = await context.newPage();
  await page.clock.install({ time: 0 });
  await page.clock.pauseAt(1000);
  if (language !== undefined) {
    await page.addInitScript((l) => {
      Object.defineProperty(Navigator.prototype, 'language', { get: () => l, configurable: true });
    }, language);
  }
  if (target !== undefined) {
    await page.addInitScript((t) => { window.__HALVORAN_TARGET__ = t; }, target);
  }
  // Every fetch the page makes, with the options it gives.
  await page.addInitScript(() => {
    const original = window.fetch;
    window.__probes = [];
    window.fetch = function (url, options = {}) {
      window.__probes.push({ url: String(url), cache: options.cache, mode: options.mode,
        signal: options.signal instanceof AbortSignal, keys: Object.keys(options).sort() });
      return original.apply(this, arguments);
    };
  });

  const waiting = [];
  const arrived = [];
  await page.route((url) => url.origin !== base, async (route) => {
    const url = new URL(route.request().url());
    if (url.pathname.endsWith('/manifest.webmanifest')) {
      const next = waiting.shift();
      if (next) next(route); else arrived.push(route);
    } else {
      await route.fulfill({ status: 200, contentType: 'text/html', body: '<title>remote</title>remote' });
    }
  });
  const nextProbe = () => new Promise((resolve) => {
    const route = arrived.shift();
    if (route) resolve(route); else waiting.push(resolve);
  });

  await page.goto(`${base}/index.html${query}`);
  // The start page's own entry in the session history (after the tab's first blank page).
  const entries = await page.evaluate(() => history.length);
  return { context, page, nextProbe, entries };
}

const probeCount = (page) => page.evaluate(() => window.__probes.length);
const shown = (page, selector) =>
  page.locator(selector).evaluate((e) => getComputedStyle(e).display !== 'none');

async function expectOffline(page) {
  await page.locator('#offline').waitFor({ state: 'visible' });
  assert.equal(await shown(page, '#boot'), false);
}

// The window shows the remote origin's root, which took the start page's history entry.
async function expectHandedOver({ page, entries }, origin) {
  await page.waitForURL(`${origin}/`);
  assert.equal(await page.title(), 'remote');
  assert.equal(await page.evaluate(() => history.length), entries);
  await page.goBack();
  assert.notEqual(page.url(), `${base}/index.html`);
}

test('the offline texts follow the language of the webview', async () => {
  const cases = [
    { locale: 'uk-UA', texts: 'uk' }, { locale: 'en-GB', texts: 'en' },
    { locale: 'es-419', texts: 'es' }, { locale: 'ru-RU', texts: 'ru' },
    { locale: 'de-DE', texts: 'ru' }, { locale: 'EN-US', texts: 'ru' },
    { language: '', texts: 'ru' },
  ];
  for (const c of cases) {
    const { context, page } = await open(c);
    const label = c.locale ?? JSON.stringify(c.language);
    assert.equal(await page.evaluate(() => navigator.language), c.locale ?? c.language, label);
    const texts = await page.evaluate(() =>
      ['t-title', 't-body', 'retry'].map((id) => document.getElementById(id).textContent));
    assert.deepEqual(texts, TEXTS[c.texts], label);
    assert.equal(await page.evaluate(() => document.documentElement.lang), 'ru', label);
    await context.close();
  }
});

test('while probing the page shows the logo, the name and the spinner', async () => {
  const opened = await open();
  const { context, page, nextProbe } = opened;
  await nextProbe();
  assert.equal(await page.locator('img.logo').evaluate((img) => img.naturalWidth), 192);
  assert.equal(await page.locator('#boot h1').textContent(), 'Halvoran');
  assert.equal(await shown(page, '.spinner'), true);
  assert.equal(await shown(page, '#offline'), false);
  await context.close();
});

test('any answer of the origin hands the window over, leaving no history entry', async () => {
  for (const status of [200, 404, 500]) {
    const opened = await open();
    const { context, page, nextProbe } = opened;
    const probe = await nextProbe();
    assert.equal(probe.request().method(), 'GET');
    assert.equal(probe.request().postData(), null);
    await probe.fulfill({ status, body: '{}' });
    await expectHandedOver(opened, ORIGIN);
    await context.close();
  }
});

test('the probe asks for the web manifest, uncached, in no-cors mode, abortable', async () => {
  const opened = await open();
  const { context, page, nextProbe } = opened;
  const probe = await nextProbe();
  assert.equal(probe.request().url(), `${ORIGIN}/manifest.webmanifest`);
  assert.deepEqual(await page.evaluate(() => window.__probes), [{
    url: `${ORIGIN}/manifest.webmanifest`, cache: 'no-store', mode: 'no-cors', signal: true,
    keys: ['cache', 'mode', 'signal'],
  }]);
  await context.close();
});

test('a network failure shows the offline screen', async () => {
  const opened = await open({ locale: 'en-US' });
  const { context, page, nextProbe } = opened;
  await (await nextProbe()).abort('internetdisconnected');
  await expectOffline(page);
  assert.equal(await page.locator('#t-title').textContent(), TEXTS.en[0]);
  await context.close();
});

test('an answer after 6 s counts as no answer; one within 6 s hands over', async () => {
  {
    const opened = await open();
    const { context, page, nextProbe } = opened;
    const probe = await nextProbe();
    await page.clock.runFor(6000);
    await expectOffline(page);
    await probe.fulfill({ status: 200, body: '{}' }).catch(() => {});
    assert.equal(page.url(), `${base}/index.html`);
    await context.close();
  }
  {
    const opened = await open();
    const { context, page, nextProbe } = opened;
    const probe = await nextProbe();
    await page.clock.runFor(5999);
    await probe.fulfill({ status: 200, body: '{}' });
    await expectHandedOver(opened, ORIGIN);
    await context.close();
  }
});

test('a failed probe is retried 10 s later without the spinner, again and again', async () => {
  const opened = await open();
  const { context, page, nextProbe } = opened;
  await (await nextProbe()).abort('internetdisconnected');
  await expectOffline(page);
  for (let attempt = 2; attempt <= 3; ++attempt) {
    await page.clock.runFor(9999);
    assert.equal(await probeCount(page), attempt - 1);
    await page.clock.runFor(1);
    assert.equal(await probeCount(page), attempt);
    const probe = await nextProbe();
    assert.equal(await shown(page, '#offline'), true);
    assert.equal(await shown(page, '#boot'), false);
    await probe.abort('connectionrefused');
    await expectOffline(page);
  }
  await page.clock.runFor(10000);
  await (await nextProbe()).fulfill({ status: 200, body: '{}' });
  await expectHandedOver(opened, ORIGIN);
  await context.close();
});

test('opened after a failed load, the page starts offline and probes after 10 s', async () => {
  const opened = await open({ query: '?offline' });
  const { context, page, nextProbe } = opened;
  await expectOffline(page);
  await page.clock.runFor(9999);
  assert.equal(await probeCount(page), 0);
  await page.clock.runFor(1);
  await (await nextProbe()).fulfill({ status: 200, body: '{}' });
  await expectHandedOver(opened, ORIGIN);
  await context.close();
});

test('the retry button cancels the pending retry and probes at once', async () => {
  const opened = await open();
  const { context, page, nextProbe } = opened;
  await (await nextProbe()).abort('internetdisconnected');
  await expectOffline(page);
  await page.clock.runFor(4000);              // the automatic retry is due 6 s from now
  await page.locator('#retry').click();
  assert.equal(await probeCount(page), 2);    // at once, with no time passing
  const probe = await nextProbe();
  assert.equal(await shown(page, '#boot'), true);
  assert.equal(await shown(page, '.spinner'), true);
  assert.equal(await shown(page, '#offline'), false);
  await probe.abort('internetdisconnected');
  await expectOffline(page);
  await page.clock.runFor(6000);              // the cancelled retry would have run here
  assert.equal(await probeCount(page), 2);
  await page.clock.runFor(4000);              // the retry of the button's probe
  assert.equal(await probeCount(page), 3);
  await context.close();
});

test('__HALVORAN_TARGET__ chooses the origin; absent or empty, the page uses its own', async () => {
  const cases = [
    { target: undefined, origin: ORIGIN },
    { target: '', origin: ORIGIN },
    { target: 'https://elsewhere.example', origin: 'https://elsewhere.example' },
  ];
  for (const c of cases) {
    const opened = await open({ target: c.target });
    const { context, page, nextProbe } = opened;
    const probe = await nextProbe();
    assert.equal(probe.request().url(), `${c.origin}/manifest.webmanifest`, String(c.target));
    await probe.fulfill({ status: 200, body: '{}' });
    await expectHandedOver(opened, c.origin);
    await context.close();
  }
});

// Differential test of urlpattern_probe against the npm urlpattern-polyfill over the cases in
// ./patterns. Usage: node urlpattern_vs_polyfill.mjs <path to urlpattern_probe>
// constructor.txt: each pattern is a constructor string (UrlPattern::parse, `new URLPattern(s)`).
// origins.txt: each pattern is an access grant's origin text (UrlPattern::compile_origin); the
// polyfill side applies the same completion: the constructor string's components, port "" when
// a host name has none, search and hash "*" when absent or empty, path name "*" when absent,
// empty or "/", the rest "*"; a text without protocol is an error.
// Both sides must agree on failure, on every component's pattern string and on the match.
// A line "//!<TAB>{json}<TAB>reason" right below a case records where the polyfill departs from
// the URL Pattern standard: the JSON gives the standard's result instead ({"error":true} for a
// failure, else the fields that differ from what the polyfill says).
import { spawnSync } from 'node:child_process';
import { readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const polyfill = join(here, '..', 'node', 'node_modules', 'urlpattern-polyfill', 'dist',
  'urlpattern.js');
const { URLPattern } = await import(pathToFileURL(polyfill).href);

const COMPONENTS = ['protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search',
  'hash'];

const probe = process.argv[2];
if (!probe) {
  console.error('usage: node urlpattern_vs_polyfill.mjs <urlpattern_probe>');
  process.exit(2);
}

function compileOrigin(text) {
  const parsed = new URLPattern(text);
  const init = Object.fromEntries(COMPONENTS.map((c) => [c, parsed[c]]));
  if (init.search === '') init.search = '*';
  if (init.hash === '') init.hash = '*';
  if (init.pathname === '' || init.pathname === '/') init.pathname = '*';
  return new URLPattern(init);
}

function expected({ line, override }, origin) {
  if (override?.error) return override;
  const [text, input] = line.split('\t').map((part) => JSON.parse(part));
  let pattern;
  try {
    pattern = origin ? compileOrigin(text) : new URLPattern(text);
  } catch {
    return { error: true };
  }
  let match = false;
  try {
    match = pattern.test(input);
  } catch {
    match = false;
  }
  return { match, ...Object.fromEntries(COMPONENTS.map((c) => [c, pattern[c]])), ...override };
}

let passed = 0;
let failed = 0;
for (const [file, origin] of [['constructor.txt', false], ['origins.txt', true]]) {
  const cases = [];
  readFileSync(join(here, 'patterns', file), 'utf8').split('\n').forEach((line, i) => {
    if (line.startsWith('//!\t')) {
      cases[cases.length - 1].override = JSON.parse(line.split('\t')[1]);
      return;
    }
    if (line === '' || line.startsWith('//')) return;
    cases.push({ where: `${file}:${i + 1}`, line });
  });
  const run = spawnSync(probe, origin ? ['--origin'] : [], {
    input: cases.map((c) => c.line).join('\n') + '\n',
  });
  const outputs = run.stdout.toString('utf8').split('\n').filter((l) => l !== '');
  if (run.status !== 0 || outputs.length !== cases.length) {
    console.error(`urlpattern_probe failed on ${file}: status ${run.status}, ` +
      `${outputs.length} lines for ${cases.length} inputs\n${run.stderr}`);
    process.exit(1);
  }
  cases.forEach((c, i) => {
    const want = expected(c, origin);
    const got = JSON.parse(outputs[i]);
    let problem = null;
    if (want.error) {
      if (got.error === undefined) {
        problem = 'the polyfill refuses the pattern, the probe compiles it';
      }
    } else if (got.error !== undefined) {
      problem = `the probe refuses the pattern ("${got.error}")`;
    } else {
      const diffs = ['match', ...COMPONENTS].filter((k) => got[k] !== want[k])
        .map((k) => `${k}: probe ${JSON.stringify(got[k])}, polyfill ${JSON.stringify(want[k])}`);
      if (diffs.length) problem = diffs.join('; ');
    }
    if (problem) {
      failed += 1;
      console.log(`FAIL ${c.where} ${c.line}\n     ${problem}`);
    } else {
      passed += 1;
    }
  });
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

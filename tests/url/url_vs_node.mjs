// Differential test of url_probe against Node's own WHATWG URL over the corpus in ./corpus.
// Usage: node url_vs_node.mjs <path to url_probe>
// Every corpus line goes to the probe as it is; Node parses the same input (and base). Where
// Node refuses an input, the probe must refuse it too (the failure texts are checked by the
// unit tests); otherwise every component must be equal.
// A line "//!<TAB>{json}<TAB>reason" right below a case records where Node's parser departs
// from the URL Standard: the JSON gives the standard's result instead ({"error":true} for a
// failure, else the components that differ from what Node says).
import { spawnSync } from 'node:child_process';
import { readdirSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const FIELDS = ['href', 'protocol', 'username', 'password', 'host', 'hostname', 'port',
  'pathname', 'search', 'hash'];

const probe = process.argv[2];
if (!probe) {
  console.error('usage: node url_vs_node.mjs <url_probe>');
  process.exit(2);
}
const corpusDir = join(dirname(fileURLToPath(import.meta.url)), 'corpus');

const cases = [];
for (const file of readdirSync(corpusDir).filter((f) => f.endsWith('.txt')).sort()) {
  readFileSync(join(corpusDir, file), 'utf8').split('\n').forEach((line, i) => {
    if (line.startsWith('//!\t')) {
      cases[cases.length - 1].override = JSON.parse(line.split('\t')[1]);
      return;
    }
    if (line === '' || line.startsWith('//')) return;
    cases.push({ where: `${file}:${i + 1}`, line });
  });
}

function expected({ line, override }) {
  if (override?.error) return override;
  const [input, base] = line.split('\t').map((part) => JSON.parse(part));
  try {
    const url = base === undefined ? new URL(input) : new URL(input, base);
    return { ...Object.fromEntries(FIELDS.map((f) => [f, url[f]])), ...override };
  } catch {
    return { error: true };
  }
}

const run = spawnSync(probe, [], { input: cases.map((c) => c.line).join('\n') + '\n' });
if (run.status !== 0) {
  console.error(`url_probe exited with ${run.status}: ${run.stderr}`);
  process.exit(1);
}
const outputs = run.stdout.toString('utf8').split('\n').filter((l) => l !== '');
if (outputs.length !== cases.length) {
  console.error(`url_probe printed ${outputs.length} lines for ${cases.length} inputs`);
  process.exit(1);
}

let passed = 0;
let failed = 0;
cases.forEach((c, i) => {
  const want = expected(c);
  const got = JSON.parse(outputs[i]);
  let problem = null;
  if (want.error) {
    if (got.error === undefined) problem = `Node refuses it, the probe gives ${got.href}`;
  } else if (got.error !== undefined) {
    problem = `the probe refuses it ("${got.error}"), Node gives ${want.href}`;
  } else {
    const diffs = FIELDS.filter((f) => got[f] !== want[f])
      .map((f) => `${f}: probe ${JSON.stringify(got[f])}, Node ${JSON.stringify(want[f])}`);
    if (diffs.length) problem = diffs.join('; ');
  }
  if (problem) {
    failed += 1;
    console.log(`FAIL ${c.where} ${c.line}\n     ${problem}`);
  } else {
    passed += 1;
  }
});
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);

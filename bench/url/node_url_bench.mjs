// The reference beside url_bench: Node's WHATWG `new URL` on the same two URLs, wall and CPU time
// per parse (median of 10 runs of 200,000). Run it right after url_bench, in the same minute:
//   build/bench/url/url_bench --benchmark_filter=Parse && node bench/url/node_url_bench.mjs
const urls = {
  BM_ParseNavigationUrl: "https://app.halvoran.com/stations/kyiv-north-01?tab=alarms&since=2024-05-01T10:00#latest",
  BM_ParseInternationalUrl: "https://пример.рф/станции/1?q=тест",
};
let sink = 0;
for (const [name, text] of Object.entries(urls)) {
  const wall = [];
  const cpu = [];
  for (let run = 0; run < 10; run++) {
    const n = 200000;
    const start = process.hrtime.bigint();
    const cpuStart = process.cpuUsage();
    for (let i = 0; i < n; i++) sink += new URL(text).href.length;
    const used = process.cpuUsage(cpuStart);
    wall.push(Number(process.hrtime.bigint() - start) / n);
    cpu.push(((used.user + used.system) * 1000) / n);
  }
  wall.sort((a, b) => a - b);
  cpu.sort((a, b) => a - b);
  console.log(`${name} (node new URL): ${wall[5].toFixed(0)} ns wall, ${cpu[5].toFixed(0)} ns CPU`);
}
if (sink === 0) console.log(sink);

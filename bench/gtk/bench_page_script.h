// The script both benchmark programs put into their page (main frame, document start), with
// SIGNAL(text) standing for the program's way of telling its native side:
// - "paint": after the first frame of the page has been painted, signals "painted";
// - "ipc N": after the page has loaded and 200 warm-up calls, twenty blocks of N sequential
//   page→native→page round trips; signals "ipc <microseconds each>" of the fastest block (on a
//   shared machine the fastest of many short blocks is the one least disturbed by other work).
// The page's remote probe is pointed at a closed loopback port, so nothing leaves the machine.
#pragma once

#include <cstdio>
#include <string>

namespace bench_gtk {

inline std::string page_script(const std::string& mode, const std::string& signal_fn) {
  std::string head = "window.__HALVORAN_TARGET__ = 'http://127.0.0.1:9';\nvar signal = " + signal_fn + ";\n";
  if (mode == "paint") {
    return head +
           "addEventListener('DOMContentLoaded', function () {\n"
           "  requestAnimationFrame(function () { requestAnimationFrame(function () { signal('painted'); }); });\n"
           "});\n";
  }
  std::string rounds = mode.substr(4);
  return head +
         "addEventListener('load', async function () {\n"
         "  for (var i = 0; i < 200; i++) await signal('ping');\n"
         "  var best = Infinity;\n"
         "  for (var block = 0; block < 20; block++) {\n"
         "    var start = performance.now();\n"
         "    for (var i = 0; i < " + rounds + "; i++) await signal('ping');\n"
         "    best = Math.min(best, (performance.now() - start) * 1000 / " + rounds + ");\n"
         "  }\n"
         "  signal('ipc ' + best.toFixed(1));\n"
         "});\n";
}

// A "<field>: <n> kB" line of this process's /proc status (VmRSS, VmHWM, ...), or -1.
inline long status_kb(const char* field) {
  const std::string format = std::string(field) + ": %ld kB";
  FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  long kb = -1;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::sscanf(line, format.c_str(), &kb) == 1) break;
  }
  if (status) std::fclose(status);
  return kb;
}

// The resident set of this process in kB.
inline long rss_kb() { return status_kb("VmRSS"); }

}  // namespace bench_gtk

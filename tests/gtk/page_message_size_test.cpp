// The page message size cap in a real web view under Xvfb: a call whose message would be over
// the cap is refused in the page, a string over the cap posted straight to the native channel
// (as a page could, without the core script) is refused natively, an event name over the cap
// is no listener, and none of them reaches a command; a call just under the cap goes through.
#include <gtest/gtest.h>

#include "tests/gtk/gtk_test_support.h"

namespace {

using gtk_test::args;
using nlohmann::json;
using platform::InvokeCall;

TEST(PageMessageSize, MessagesOverTheCapNeverReachACommand) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  json report;
  std::vector<size_t> taken;  // the lengths of the `s` arguments that reached the command
  auto context = gtk_test::make_context({{"/index.html", R"(<!doctype html><script>
    function outcome(promise) {
      return promise.then(function () { return "answered"; },
                          function (e) { return String(e && e.message || e); });
    }
    var post = window.webkit.messageHandlers.trellis.postMessage.bind(window.webkit.messageHandlers.trellis);
    var big = "x".repeat(2 * 1024 * 1024);
    Promise.all([
      outcome(__TRELLIS__.invoke("take", {s: big})),
      outcome(__TRELLIS__.invoke("take", new Uint8Array(1024 * 1024))),
      outcome(__TRELLIS__.event.listen(big, function () {})),
      outcome(post(big)),
      outcome(post("y".repeat(64 * 1024 * 1024))),
      outcome(__TRELLIS__.invoke("take", {s: "z".repeat(1000 * 1000)})),
    ]).then(function (outcomes) { return __TRELLIS__.invoke("done", outcomes); });
  </script>)"}});
  int code = gtk_test::run_app(
      context,
      {{"take",
        [&](InvokeCall& call) {
          taken.push_back(args(call)["s"].get<std::string>().size());
          call.responder->resolve(nullptr);
        }},
       {"done",
        [&](InvokeCall& call) {
          report = args(call);
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      gtk_test::open_main("index.html"));
  EXPECT_EQ(code, 0);
  const std::string refused = "invalid IPC message: larger than 1048576 bytes";
  EXPECT_EQ(report, json({refused, refused, refused, refused, refused, "answered"}));
  EXPECT_EQ(taken, (std::vector<size_t>{1000 * 1000}));
}

}  // namespace

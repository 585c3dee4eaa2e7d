// The GTK window and web view under Xvfb: the start page from the local scheme calls back
// through the IPC bridge with the page URL read natively; main-frame-only scripts; messages
// from frames refused; refused navigations cancelled; events reaching page listeners; the
// facility page scripts; a remote page judged by its real URL and unable to read local content.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <thread>

#include "platform/backend/gtk/webview_window.h"
#include "platform/core/acl.h"
#include "platform/core/local_content.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "tests/gtk/gtk_test_support.h"

namespace {

using gtk_test::args;
using platform::InvokeCall;
using nlohmann::json;

TEST(Webview, TheStartPageFromTheLocalSchemeReachesTheBridgeWithItsRealUrl) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  std::vector<std::string> seen;
  auto context = gtk_test::make_context({{"/index.html", R"(<!doctype html><script>
    __TRELLIS__.invoke("hello", {who: "page"}).then(function (v) {
      return __TRELLIS__.invoke("done", {answer: v, language: navigator.language});
    });
  </script>)"}});
  int code = gtk_test::run_app(
      context,
      {{"hello",
        [&](InvokeCall& call) {
          seen.push_back("hello");
          EXPECT_TRUE(call.page.local);
          ASSERT_TRUE(call.page.url.has_value());
          EXPECT_EQ(call.page.url->href(), "trellis://localhost/index.html");
          EXPECT_EQ(call.window_label, "main");
          EXPECT_EQ(args(call), json({{"who", "page"}}));
          call.responder->resolve({{"n", 42}});
        }},
       {"done",
        [&](InvokeCall& call) {
          seen.push_back("done");
          EXPECT_EQ(args(call)["answer"], json({{"n", 42}}));
          call.responder->resolve(nullptr);
          call.app.exit_app(7);
        }}},
      gtk_test::open_main("index.html"));
  EXPECT_EQ(code, 7);
  EXPECT_EQ(seen, (std::vector<std::string>{"hello", "done"}));
}

TEST(Webview, ScriptsRunInTheMainFrameOnlyAndFramesCannotCallTheBridge) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  json main_report, frame_report;
  bool sneaked = false;
  auto context = gtk_test::make_context(
      {{"/index.html", R"(<!doctype html><script>
          window.addEventListener("message", function (e) { __TRELLIS__.invoke("frame", e.data); });
          __TRELLIS__.invoke("main", {shell: typeof window.__TRELLIS__, mark: window.__MARK__ || null,
                                       key: typeof window.__TRELLIS_IPC_KEY__});
        </script><iframe src="frame.html"></iframe>)"},
       {"/frame.html", R"(<!doctype html><script>
          var r = {shell: typeof window.__TRELLIS__, mark: window.__MARK__ || null};
          window.webkit.messageHandlers.trellis.postMessage(JSON.stringify({key: "guess", cmd: "sneak"}))
            .then(function () { r.direct = "answered"; }, function (e) { r.direct = String(e && e.message || e); })
            .then(function () { parent.postMessage(r, "*"); });
        </script>)"}});
  int code = gtk_test::run_app(
      context,
      {{"main", [&](InvokeCall& call) { main_report = args(call); call.responder->resolve(nullptr); }},
       {"sneak", [&](InvokeCall& call) { sneaked = true; call.responder->resolve(nullptr); }},
       {"frame",
        [&](InvokeCall& call) {
          frame_report = args(call);
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      gtk_test::open_main("index.html", {"window.__MARK__ = 'main-only';"}));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(main_report, json({{"shell", "object"}, {"mark", "main-only"}, {"key", "undefined"}}));
  EXPECT_EQ(frame_report["shell"], "undefined");
  EXPECT_EQ(frame_report["mark"], nullptr);
  EXPECT_EQ(frame_report["direct"], "IPC message without a valid key");
  EXPECT_FALSE(sneaked);
}

TEST(Webview, ARefusedNavigationIsCancelled) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  std::vector<std::string> asked;
  std::vector<std::string> committed;
  auto context = gtk_test::make_context(
      {{"/index.html", R"(<script>__TRELLIS__.invoke("ready").then(function () {
          location.href = "https://blocked.example/x?y#z"; });</script>)"},
       {"/after.html", R"(<script>__TRELLIS__.invoke("after");</script>)"}});
  platform::AppHandle* app_ptr = nullptr;
  auto on_navigation = [&](const platform::url::Url& target) {
    asked.push_back(target.href());
    if (target.host() != "blocked.example") return true;
    // Once refused, go on to a page that reports back: the refused one was never loaded.
    app_ptr->run_on_ui_thread([&] {
      (void)app_ptr->get_webview_window("main")->navigate(platform::local_url("after.html"));
    });
    return false;
  };
  auto open = gtk_test::open_main("index.html", {}, on_navigation);
  int code = gtk_test::run_app(
      context,
      {{"ready", [&](InvokeCall& call) { call.responder->resolve(nullptr); }},
       {"after",
        [&](InvokeCall& call) {
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      [&](platform::AppHandle& app) -> std::expected<void, std::string> {
        app_ptr = new platform::AppHandle(app);
        auto result = open(app);
        auto* window = dynamic_cast<platform::gtk::WebviewWindow*>(app.get_webview_window("main").get());
        g_signal_connect(window->web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
                           }
                         }),
                         &committed);
        return result;
      });
  delete app_ptr;
  EXPECT_EQ(code, 0);
  EXPECT_EQ(asked, (std::vector<std::string>{"trellis://localhost/index.html", "https://blocked.example/x?y#z",
                                             "trellis://localhost/after.html"}));
  EXPECT_EQ(committed, (std::vector<std::string>{"trellis://localhost/index.html",
                                                 "trellis://localhost/after.html"}));
}

TEST(Webview, AppEventsReachThePageListeners) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  json got;
  auto context = gtk_test::make_context({{"/index.html", R"(<script>
    __TRELLIS__.event.listen("ping", function (e) {
      __TRELLIS__.invoke("got", {event: e.event, payload: e.payload});
    }).then(function () { return __TRELLIS__.invoke("listening"); },
            function (e) { return __TRELLIS__.invoke("got", {error: e}); });
  </script>)"}});
  auto capabilities = std::make_shared<platform::CapabilitySet>();
  platform::CommandGrant local{platform::LocalContext{}, {platform::util::GlobPattern::compile("main").value()}, {}, {}};
  capabilities->grant_table["plugin:event|listen"] = {local};
  context->capabilities = capabilities;
  int code = gtk_test::run_app(
      context,
      {{"listening",
        [&](InvokeCall& call) {
          call.responder->resolve(nullptr);
          call.app.emit("ping", json::array({"halvoran://alerts", "\u2028 \"q\""}));
        }},
       {"got",
        [&](InvokeCall& call) {
          got = args(call);
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      gtk_test::open_main("index.html"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(got, json({{"event", "ping"}, {"payload", json::array({"halvoran://alerts", "\u2028 \"q\""})}}));
}

// What a page finds: each facility's script API text adds its one property; the opener's and the
// notification facility's own page scripts, present only with their facilities, cancel a
// Ctrl-click on a link and show the permission as "denied"; the facilities' commands are refused.
TEST(Webview, FacilityScriptsAddTheirPropertiesAndTheirCallsAreRefused) {
  REQUIRE_DISPLAY();
  auto context = gtk_test::make_context({{"/index.html", R"(<a id="l" href="https://example.com/a">x</a><script>
    var s = __TRELLIS__;
    var link = document.getElementById("l");
    var clicked = link.dispatchEvent(new MouseEvent("click", {bubbles: true, cancelable: true, ctrlKey: true, button: 0}));
    var created = typeof Notification === "function" ? new Notification("shown?") : null;
    s.notification.sendNotification("x").then(function () { return "sent"; }, function (e) { return e; })
      .then(function (refusal) {
        return s.invoke("report", {
          keys: Object.keys(s).sort(),
          permission: typeof Notification === "function" ? Notification.permission : null,
          ctrlClickCancelled: !clicked,
          refusal: refusal,
          afterAssignment: (function () { s.autostart = 1; delete s.opener; return typeof s.autostart + " " + typeof s.opener; })()
        });
      });
  </script>)"}});
  for (bool with_facilities : {true, false}) {
    SCOPED_TRACE(with_facilities ? "with the opener and notification facilities" : "without them");
    gtk_test::private_home();
    std::vector<std::unique_ptr<platform::Facility>> facilities;
    if (with_facilities) {
      facilities.push_back(std::make_unique<platform::OpenerFacility>());
      facilities.push_back(std::make_unique<platform::NotificationFacility>());
    }
    json report;
    int code = gtk_test::run_app(
        context,
        {{"report",
          [&](InvokeCall& call) {
            report = args(call);
            call.responder->resolve(nullptr);
            call.app.exit_app(0);
          }}},
        gtk_test::open_main("index.html"), std::move(facilities));
    EXPECT_EQ(code, 0);
    EXPECT_EQ(report["keys"], json({"autostart", "deepLink", "event", "invoke", "log", "notification", "opener",
                                    "updater", "windowState"}));
    EXPECT_EQ(report["ctrlClickCancelled"], with_facilities);
    if (with_facilities) EXPECT_EQ(report["permission"], "denied");
    EXPECT_EQ(report["refusal"], "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(report["afterAssignment"], "object object");
  }
}

// Serves one page over HTTP on 127.0.0.1 to every request, until stopped.
class PageServer {
 public:
  explicit PageServer(std::string html) : html_(std::move(html)) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    listen(fd_, 8);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }

 private:
  void serve() {
    for (;;) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      char buffer[4096];
      (void)recv(client, buffer, sizeof buffer, 0);
      std::string response = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
                             std::to_string(html_.size()) + "\r\n\r\n" + html_;
      (void)send(client, response.data(), response.size(), MSG_NOSIGNAL);
      close(client);
    }
  }
  std::string html_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(Webview, ARemotePageIsJudgedByTheUrlTheWebViewShows) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  PageServer server(R"(<script>
    var local = fetch("trellis://localhost/index.html").then(function (r) { return r.text(); })
      .then(function () { return "read"; }, function () { return "not readable"; });
    __TRELLIS__.invoke("plugin:app|version").then(function (v) { return {version: v}; },
                                                   function (e) { return {refused: e}; })
      .then(function (report) {
        return local.then(function (l) { report.local = l; return __TRELLIS__.invoke("whoami", report); });
      });
  </script>)");
  std::string origin = "http://127.0.0.1:" + std::to_string(server.port());
  auto context = gtk_test::make_context({});
  auto capabilities = std::make_shared<platform::CapabilitySet>();
  platform::CommandGrant grant{
      platform::OriginPattern{origin, platform::url::UrlPattern::compile_origin(origin).value()},
      {platform::util::GlobPattern::compile("main").value()}, {}, {}};
  capabilities->grant_table["whoami"] = {grant};
  context->capabilities = capabilities;
  json seen;
  int code = gtk_test::run_app(
      context,
      {{"whoami",
        [&](InvokeCall& call) {
          seen = args(call);
          EXPECT_FALSE(call.page.local);
          ASSERT_TRUE(call.page.url.has_value());
          EXPECT_EQ(call.page.url->href(), origin + "/app/page?x=1");
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      gtk_test::open_main(origin + "/app/page?x=1"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, json({{"refused", "Command plugin:app|version not allowed by ACL"}, {"local", "not readable"}}));
}

}  // namespace

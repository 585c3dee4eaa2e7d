// The GTK window and web view under Xvfb: the start page from the local scheme calls back
// through the IPC bridge with the page URL read natively; main-frame-only scripts; messages
// from frames refused; refused navigations cancelled; events reaching page listeners; the
// facility page scripts; the pages reported as loaded in the main frame; loads broken on the
// network and answers of a service that cannot serve handed to the window's handler; a remote
// page judged by its real URL and unable to read local content; the folders the main frame's
// filter is kept in.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "platform/backend/gtk/top_frame_filter.h"
#include "platform/backend/gtk/webview_window.h"
#include "platform/core/acl.h"
#include "platform/core/local_content.h"
#include "platform/facilities/notification.h"
#include "platform/facilities/opener.h"
#include "platform/log/logger.h"
#include "tests/gtk/gtk_test_support.h"

namespace {

// A navigation handler that keeps `origin` and "about" in the window, records every target it is
// asked about in `asked`, and tells the page of each refusal with the event "refused".
std::function<bool(const platform::url::Url&)> keep_origin(platform::AppHandle& app, const std::string& origin,
                                                            std::vector<std::string>& asked) {
  return [&asked, origin, weak = app.weak()](const platform::url::Url& target) {
    asked.push_back(target.href());
    if (target.origin() == origin || target.scheme() == "about") return true;
    if (auto app = weak.lock()) app->emit("refused", target.href());
    return false;
  };
}

using gtk_test::args;
using platform::InvokeCall;
using nlohmann::json;

// Whole HTTP answers: a page, or a redirect.
std::string html_answer(const std::string& html) {
  return "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: " +
         std::to_string(html.size()) + "\r\n\r\n" + html;
}
std::string redirect_answer(const std::string& location) {
  return "HTTP/1.1 302 Found\r\nLocation: " + location + "\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
}

// A loopback socket on `address` with a free port: listening (a server) or not (a closed port).
int loopback_socket(const char* address, bool listening, int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in where{};
  where.sin_family = AF_INET;
  inet_pton(AF_INET, address, &where.sin_addr);
  bind(fd, reinterpret_cast<sockaddr*>(&where), sizeof where);
  socklen_t length = sizeof where;
  getsockname(fd, reinterpret_cast<sockaddr*>(&where), &length);
  port = ntohs(where.sin_port);
  if (listening) listen(fd, 8);
  return fd;
}

// Serves HTTP on a loopback address until stopped: the answer of each path (query left out),
// 404 for others; with one page only, that page for every path.
class PageServer {
 public:
  explicit PageServer(std::string html) : PageServer(std::map<std::string, std::string>{{"", html_answer(html)}}) {}
  explicit PageServer(std::map<std::string, std::string> answers, const char* address = "127.0.0.1")
      : answers_(std::move(answers)), address_(address) {
    fd_ = loopback_socket(address, true, port_);
    thread_ = std::thread([this] { serve(); });
  }
  ~PageServer() {
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    thread_.join();
  }
  int port() const { return port_; }
  std::string origin() const { return "http://" + address_ + ":" + std::to_string(port_); }
  // The paths of the requests received so far.
  std::vector<std::string> paths() {
    std::lock_guard lock(mutex_);
    return paths_;
  }
  // The same with each request's method: "GET /index.html".
  std::vector<std::string> requests() {
    std::lock_guard lock(mutex_);
    return requests_;
  }

 private:
  void serve() {
    for (;;) {
      int client = accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      // A connection that sends nothing (the engine's spare one) is recorded with an empty
      // request and closed after a while, so that it does not hold up the others.
      timeval wait{5, 0};
      setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buffer[4096];
      ssize_t got = recv(client, buffer, sizeof buffer, 0);
      std::string request(buffer, got > 0 ? size_t(got) : 0);
      size_t start = std::min(request.size(), request.find(' ') + 1);  // "GET /path?query HTTP/1.1"
      std::string path = request.substr(start, request.find_first_of("? ", start) - start);
      {
        std::lock_guard lock(mutex_);
        paths_.push_back(path);
        requests_.push_back(request.substr(0, start) + path);
      }
      auto found = answers_.size() == 1 && answers_.begin()->first.empty() ? answers_.begin() : answers_.find(path);
      std::string response = found != answers_.end() ? found->second
                                                    : "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
      (void)send(client, response.data(), response.size(), MSG_NOSIGNAL);
      close(client);
    }
  }
  std::map<std::string, std::string> answers_;
  std::string address_;
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> paths_;
  std::vector<std::string> requests_;
};

// Grants `commands` to pages of `origin` in the window "main".
std::shared_ptr<platform::CapabilitySet> grant_to(const std::string& origin, std::initializer_list<const char*> commands) {
  auto capabilities = std::make_shared<platform::CapabilitySet>();
  platform::CommandGrant grant{
      platform::OriginPattern{origin, platform::url::UrlPattern::compile_origin(origin).value()},
      {platform::util::GlobPattern::compile("main").value()}, {}, {}};
  for (const char* command : commands) capabilities->grant_table[command] = {grant};
  return capabilities;
}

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
          ASSERT_TRUE(call.page.url);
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
  PageServer foreign({{"/x", html_answer("<p>must not show</p>")}}, "127.0.0.2");
  std::string blocked = foreign.origin() + "/x?y#z";
  std::vector<std::string> asked;
  std::vector<std::string> committed;
  auto context = gtk_test::make_context(
      {{"/index.html", R"(<script>__TRELLIS__.invoke("ready").then(function () {
          location.href = ")" + blocked + R"("; });</script>)"},
       {"/after.html", R"(<script>__TRELLIS__.invoke("after");</script>)"}});
  platform::AppHandle* app_ptr = nullptr;
  auto on_navigation = [&](const platform::url::Url& target) {
    asked.push_back(target.href());
    if (target.host() != "127.0.0.2") return true;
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
  EXPECT_EQ(asked, (std::vector<std::string>{"trellis://localhost/index.html", blocked,
                                             "trellis://localhost/after.html"}));
  EXPECT_EQ(committed, (std::vector<std::string>{"trellis://localhost/index.html",
                                                 "trellis://localhost/after.html"}));
}

// The page in the main frame (on 127.0.0.1, as the remote application) embeds frames from
// another site, data:, srcdoc, about:blank and blob:; then it tries one main-frame navigation
// after another, each refused by the handler, which tells the page so through an event: the
// same document goes on to the next one.
TEST(Webview, OnlyTheMainFrameReachesTheNavigationHandler) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  int closed_port = 0;
  int closed = loopback_socket("127.0.0.2", false, closed_port);  // nothing listens there
  PageServer foreign({{"/frame.html", html_answer(R"(<script>location.href = "frame2.html";</script>)")},
                      {"/frame2.html", html_answer(R"(<script>
                         window.webkit.messageHandlers.trellis.postMessage(JSON.stringify({key: "guess", cmd: "sneak"}))
                           .then(function () { return "answered"; }, function (e) { return String(e && e.message || e); })
                           .then(function (bridge) { parent.postMessage({frame: "foreign", bridge: bridge}, "*"); });
                       </script>)")},
                      {"/top.html", html_answer("<p>must not show</p>")}},
                     "127.0.0.2");
  std::string far = foreign.origin();
  std::string page = R"(<!doctype html><body><script>
    var far = ")" + far + R"(";
    var reported = {}, expected = ["foreign", "data", "srcdoc", "blob"];
    var steps = [
      function () { location.href = far + "/top.html"; },
      function () { document.getElementById("srcdoc").contentDocument.getElementById("top").click(); },
      function () { location.href = "http://127.0.0.2:)" + std::to_string(closed_port) + R"(/gone"; },
      function () { location.href = "mailto:someone@example.com"; },
      function () { location.href = "unknown-scheme:x"; },
      function () { location.href = "/redirect"; },
      function () { location.href = "data:text/html,x"; }
    ];
    var refused = [];  // the last step has no redirect: the bridge judges calls by the URI shown
    function frame(kind, html) {
      var f = document.createElement("iframe");
      if (kind === "srcdoc") f.srcdoc = html; else f.src = html;
      f.id = kind;
      document.body.appendChild(f);
      return f;
    }
    window.addEventListener("message", function (e) {
      reported[e.data.frame] = e.data;
      if (!expected.every(function (k) { return k in reported; })) return;
      reported.blank = document.getElementById("blank").contentDocument.URL;
      __TRELLIS__.invoke("frames", reported).then(function () { steps.shift()(); });
    });
    __TRELLIS__.event.listen("refused", function (e) {
      refused.push(e.payload);
      if (steps.length) steps.shift()();
      else __TRELLIS__.invoke("done", {refused: refused, still: location.href});
    }).then(function () {
      frame("foreign", far + "/frame.html");
      frame("data", "data:text/html,<script>parent.postMessage({frame: 'data'}, '*')</scr" + "ipt>");
      frame("srcdoc", "<a id=top target=_top href='" + far + "/from-frame.html'>top</a>" +
                      "<script>parent.postMessage({frame: 'srcdoc'}, '*')</scr" + "ipt>");
      frame("blank", "about:blank");
      frame("blob", URL.createObjectURL(new Blob(["<script>parent.postMessage({frame: 'blob'}, '*')</scr" + "ipt>"],
                                                 {type: "text/html"})));
    });
  </script></body>)";
  std::string redirected = far + "/redirected.html";
  PageServer home({{"/index.html", html_answer(page)}, {"/redirect", redirect_answer(redirected)}});
  std::string origin = home.origin();
  auto context = gtk_test::make_context({});
  context->capabilities = grant_to(origin, {"frames", "done", "plugin:event|listen"});
  std::vector<std::string> asked;
  std::vector<std::string> committed;
  json frames, done;
  auto open = gtk_test::open_main(origin + "/index.html");
  int code = gtk_test::run_app(
      context,
      {{"frames", [&](InvokeCall& call) { frames = args(call); call.responder->resolve(nullptr); }},
       {"sneak", [&](InvokeCall& call) { call.responder->resolve(nullptr); }},
       {"done",
        [&](InvokeCall& call) {
          done = args(call);
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      [&](platform::AppHandle& app) -> std::expected<void, std::string> {
        platform::WindowSpec spec;
        spec.label = "main";
        spec.url = origin + "/index.html";
        spec.on_navigation = keep_origin(app, origin, asked);
        auto window = app.build_webview_window(spec);
        if (!window) return std::unexpected(window.error());
        auto* webview = dynamic_cast<platform::gtk::WebviewWindow*>(window->get());
        g_signal_connect(webview->web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
                           }
                         }),
                         &committed);
        return {};
      });
  close(closed);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frames, json({{"foreign", {{"frame", "foreign"}, {"bridge", "IPC message without a valid key"}}},
                          {"data", {{"frame", "data"}}},
                          {"srcdoc", {{"frame", "srcdoc"}}},
                          {"blob", {{"frame", "blob"}}},
                          {"blank", "about:blank"}}));
  std::vector<std::string> refused = {far + "/top.html",
                                      far + "/from-frame.html",
                                      "http://127.0.0.2:" + std::to_string(closed_port) + "/gone",
                                      "mailto:someone@example.com",
                                      "unknown-scheme:x",
                                      redirected,
                                      "data:text/html,x"};
  EXPECT_EQ(done, json({{"refused", refused}, {"still", origin + "/index.html"}}));
  refused.insert(refused.begin(), origin + "/index.html");
  // WebKitGTK cannot tell whose about: navigation it decides before it starts: the srcdoc and
  // blank frames are asked about, and allowed.
  std::erase_if(asked, [](const std::string& href) { return href.starts_with("about:"); });
  EXPECT_EQ(asked, refused);
  EXPECT_EQ(committed, std::vector<std::string>{origin + "/index.html"});
}

// With the origins it keeps named, the window decides the main frame's targets of other web
// origins before any request: the guard asks about the page's link clicks, form submissions
// (a GET form's query built as the browser would) and __TRELLIS__.navigate; the compiled filter
// refuses what a script, a redirect or a frame sends the top frame to, while a frame of the same
// site loads. Neither the page nor a frame reaches the guard's channel.
TEST(Webview, TheMainFrameNeverRequestsADocumentOfAnotherOrigin) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  PageServer foreign({{"/frame.html", html_answer(R"(<script>
                         var channel = window.webkit.messageHandlers.trellis_navigation;
                         parent.postMessage({frame: "foreign", channel: typeof channel}, "*");
                       </script>)")}},
                     "127.0.0.2");
  std::string far = foreign.origin();
  std::string page = R"(<!doctype html><body>
    <a id="link" href=")" + far + R"(/link.html">link</a>
    <a id="elsewhere" target="other" href=")" + far + R"(/named.html">named</a>
    <form id="get" action=")" + far + R"(/search?old=1#part"><input name="q" value="a b&c"><input name="n" value="1"></form>
    <form id="post" method="post" action=")" + far + R"(/post"><input name="secret" value="s"></form>
    <script>
    var far = ")" + far + R"(";
    var steps = [
      function () { location.href = far + "/top.html"; },
      function () { location.href = "/redirect"; },
      function () { document.getElementById("link").click(); },
      function () { document.getElementById("get").requestSubmit(); },
      function () { document.getElementById("post").requestSubmit(); },
      function () { __TRELLIS__.navigate(far + "/opened.html"); },
      function () { document.getElementById("srcdoc").contentDocument.getElementById("top").click(); }
    ];
    var refused = [], frames = {};
    var handlers = window.webkit.messageHandlers;
    var reach = typeof handlers.trellis_navigation;
    window.addEventListener("message", function (e) {
      frames[e.data.frame] = e.data;
      if (Object.keys(frames).length === 2) __TRELLIS__.invoke("frames", frames).then(function () { steps.shift()(); });
    });
    __TRELLIS__.event.listen("refused", function (e) {
      refused.push(e.payload);
      if (steps.length) steps.shift()();
      else __TRELLIS__.invoke("done", {refused: refused, still: location.href, reach: reach})
        .then(function () { __TRELLIS__.navigate("/here.html#x"); });  // kept in the window
    }).then(function () {
      var f = document.createElement("iframe");
      f.src = far + "/frame.html";
      document.body.appendChild(f);
      var s = document.createElement("iframe");
      s.id = "srcdoc";
      s.srcdoc = "<a id=top target=_top href='" + far + "/from-frame.html'>top</a>" +
                 "<script>parent.postMessage({frame: 'srcdoc', channel: typeof window.webkit.messageHandlers.trellis_navigation}, '*')</scr" + "ipt>";
      document.body.appendChild(s);
    });
  </script></body>)";
  PageServer home({{"/index.html", html_answer(page)}, {"/redirect", redirect_answer(far + "/redirected.html")},
                   {"/here.html", html_answer("<script>__TRELLIS__.invoke('here', location.href)</script>")}});
  std::string origin = home.origin();
  auto context = gtk_test::make_context({});
  context->capabilities = grant_to(origin, {"frames", "done", "here", "plugin:event|listen"});
  std::vector<std::string> asked;
  json frames, done;
  std::string here;
  int code = gtk_test::run_app(
      context,
      {{"frames", [&](InvokeCall& call) { frames = args(call); call.responder->resolve(nullptr); }},
       {"done", [&](InvokeCall& call) { done = args(call); call.responder->resolve(nullptr); }},
       {"here",
        [&](InvokeCall& call) {
          here = args(call).get<std::string>();
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      [&](platform::AppHandle& app) -> std::expected<void, std::string> {
        platform::WindowSpec spec;
        spec.label = "main";
        spec.url = origin + "/index.html";
        spec.kept_web_origins = {origin};
        spec.on_navigation = keep_origin(app, origin, asked);
        auto window = app.build_webview_window(spec);
        if (!window) return std::unexpected(window.error());
        return {};
      });
  EXPECT_EQ(code, 0);
  EXPECT_EQ(frames, json({{"foreign", {{"frame", "foreign"}, {"channel", "undefined"}}},
                          {"srcdoc", {{"frame", "srcdoc"}, {"channel", "undefined"}}}}));
  std::vector<std::string> refused = {far + "/top.html",
                                      far + "/redirected.html",
                                      far + "/link.html",
                                      far + "/search?q=a+b%26c&n=1#part",
                                      far + "/post",
                                      far + "/opened.html",
                                      far + "/from-frame.html"};
  EXPECT_EQ(done, json({{"refused", refused}, {"still", origin + "/index.html"}, {"reach", "undefined"}}));
  EXPECT_EQ(here, origin + "/here.html#x");
  // Only the frame's own document reached the other site; no top-level request did.
  EXPECT_EQ(foreign.paths(), std::vector<std::string>{"/frame.html"});
  std::erase_if(asked, [](const std::string& href) { return href.starts_with("about:"); });
  refused.insert(refused.begin(), origin + "/index.html");  // "/redirect" has no answer to judge
  refused.push_back(origin + "/here.html#x");
  EXPECT_EQ(asked, refused);
  // The compiled rules are kept in the cache folder (GLib reads XDG_CACHE_HOME once per process).
  EXPECT_FALSE(std::filesystem::is_empty(std::filesystem::path(g_get_user_cache_dir()) / "org.example.gtktest" /
                                         "content-filters"));
}

// The compiled filter is kept only in a folder of this user that no one else may write to: from
// one that another user owns, or that the group or others may write to, what is stored there is
// not loaded (whoever can write there could have put rules that refuse nothing), and the rules
// are compiled for the run alone, with a warning naming the folder and why.
TEST(Webview, TheFilterIsKeptOnlyInAFolderNoOneElseMayWriteTo) {
  auto home = gtk_test::private_home();
  platform::log::LogOptions options;
  options.targets = {{platform::log::TargetKind::LogDir, "filter"}};
  options.max_file_size = 1 << 20;
  ASSERT_TRUE(platform::log::init(options, [home] { return home; }).has_value());
  const std::filesystem::path log_file = home / "filter.log";
  const std::string rules = platform::gtk::top_frame_filter_rules(std::vector<std::string>{"https://example.com"});
  // Installs the filter from `store`; what the log got meanwhile.
  auto install = [&](const std::filesystem::path& store) {
    std::ofstream(log_file, std::ios::trunc).flush();
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::optional<bool> filtered;
    platform::gtk::install_top_frame_filter(content, store, rules, [&](bool in_place) { filtered = in_place; });
    while (!filtered) g_main_context_iteration(nullptr, TRUE);
    g_object_unref(content);
    EXPECT_TRUE(*filtered) << store;
    std::ifstream in(log_file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  auto listing = [](const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
    std::ranges::sort(names);
    return names;
  };
  const uid_t nobody = 65534;
  const struct {
    const char* what;
    mode_t mode;
    bool another_user;
    const char* why;  // in the warning; none where the stored rules are loaded
  } cases[] = {
      {"a folder of ours that only we may write to", 0700, false, nullptr},
      {"a folder of another user that anyone may write to", 0777, true, "a folder of another user"},
      {"a folder of ours that the group may write to", 0770, false, "others may write to it"},
      {"a folder of ours that anyone may write to", 0777, false, "others may write to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.another_user && getuid() != 0) continue;  // only root can give a folder away
    const auto store = home / "cache" / c.what / "content-filters";
    EXPECT_EQ(install(store), "");  // compiled and stored while the folder was still ours alone
    const auto stored = listing(store);
    ASSERT_FALSE(stored.empty());
    ASSERT_EQ(chmod(store.c_str(), c.mode), 0);
    if (c.another_user) {
      ASSERT_EQ(chown(store.c_str(), nobody, nobody), 0);
    }
    std::string logged = install(store);
    if (c.why) {
      EXPECT_NE(logged.find(fmt::format("the main frame's document filter cannot be kept in {}: {}; compiled for "
                                        "this run only\n",
                                        store.string(), c.why)),
                std::string::npos)
          << logged;
    } else {
      EXPECT_EQ(logged, "");
    }
    EXPECT_EQ(std::ranges::count(logged, '\n'), c.why ? 1 : 0) << logged;
    EXPECT_EQ(listing(store), stored);
  }
  platform::log::shutdown();
}

// A request of the page for a new window opens none, whichever way it comes: a link or area
// aimed at "_blank" (asked about by the guard), a form aimed at "_blank" (GET or POST) or a
// frame's window.open (WebKit's own new-window request). The handler decides each target before
// any request (a blank one is refused without asking); one it refuses leaves the page as it
// was, and one it keeps opens in the window, a POST form's with its method.
TEST(Webview, EveryRequestForANewWindowIsDecidedAndKeptOnesOpenInTheWindow) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  PageServer foreign({{"", html_answer("<!doctype html><p>far</p>")}}, "127.0.0.2");
  std::string far = foreign.origin();
  std::string page = R"(<!doctype html><body>
    <a id="link" target="_blank" href=")" + far + R"(/link.html">link</a>
    <img usemap="#map" width="10" height="10"><map name="map"><area id="area" target="_blank" href=")" + far +
                     R"(/area.html" coords="0,0,10,10"></map>
    <form id="get" target="_blank" action=")" + far + R"(/get"><input name="q" value="1"></form>
    <form id="post" target="_blank" method="post" action=")" + far + R"(/post"><input name="secret" value="s"></form>
    <form id="kept" target="_blank" method="post" action="/kept"><input name="secret" value="s"></form>
    <iframe id="frame" srcdoc="<p>frame"></iframe>
    <script>
    var far = ")" + far + R"(";
    var steps = [
      function () { document.getElementById("link").click(); },
      function () { document.getElementById("area").click(); },
      function () { document.getElementById("get").submit(); },
      function () { document.getElementById("post").submit(); },
      function () { document.getElementById("frame").contentWindow.open(far + "/framed.html"); },
      function () {
        var framed = document.getElementById("frame").contentWindow;
        framed.open("about:blank");  // a blank new window: refused, the page stays on
        framed.open("unknown-scheme:x");
      }
    ];
    var refused = [];
    __TRELLIS__.event.listen("refused", function (e) {
      refused.push(e.payload);
      if (steps.length) steps.shift()();
      else __TRELLIS__.invoke("done", {refused: refused, still: location.href})
        .then(function () { document.getElementById("kept").submit(); });
    }).then(function () { steps.shift()(); });
  </script></body>)";
  PageServer home({{"/index.html", html_answer(page)},
                   {"/kept", html_answer("<script>__TRELLIS__.invoke('here', location.href)</script>")}});
  std::string origin = home.origin();
  auto context = gtk_test::make_context({});
  context->capabilities = grant_to(origin, {"done", "here", "plugin:event|listen"});
  std::vector<std::string> asked;
  json done;
  std::string here;
  int code = gtk_test::run_app(
      context,
      {{"done", [&](InvokeCall& call) { done = args(call); call.responder->resolve(nullptr); }},
       {"here",
        [&](InvokeCall& call) {
          here = args(call).get<std::string>();
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      [&](platform::AppHandle& app) -> std::expected<void, std::string> {
        platform::WindowSpec spec;
        spec.label = "main";
        spec.url = origin + "/index.html";
        spec.kept_web_origins = {origin};
        spec.on_navigation = keep_origin(app, origin, asked);
        auto window = app.build_webview_window(spec);
        if (!window) return std::unexpected(window.error());
        // Scripts may ask for new windows without a click, as a user's click would.
        auto* webview = dynamic_cast<platform::gtk::WebviewWindow*>(window->get());
        webkit_settings_set_javascript_can_open_windows_automatically(
            webkit_web_view_get_settings(webview->web_view()), TRUE);
        return {};
      });
  EXPECT_EQ(code, 0);
  std::vector<std::string> refused = {far + "/link.html", far + "/area.html", far + "/get?q=1", far + "/post",
                                      far + "/framed.html", "unknown-scheme:x"};
  EXPECT_EQ(done, json({{"refused", refused}, {"still", origin + "/index.html"}}));
  EXPECT_EQ(here, origin + "/kept");
  EXPECT_EQ(foreign.paths(), std::vector<std::string>{});
  auto requests = home.requests();
  std::erase(requests, "");  // a spare connection the engine may open to the page's own server
  EXPECT_EQ(requests, (std::vector<std::string>{"GET /index.html", "POST /kept"}));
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

// The user closes the window (delete-event) while the page listens to the close requests: the
// window stays and the page hears of it; once the page stops listening, the next close ends it.
TEST(Webview, APageListeningToCloseRequestsKeepsTheWindowOpen) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  auto context = gtk_test::make_context({{"/index.html", R"(<script>
    var stop = null;
    __TRELLIS__.event.listen("trellis://close-requested", function (e) {
      __TRELLIS__.invoke("heard", {event: e.event, payload: e.payload}).then(function () { return stop(); })
        .then(function () { return __TRELLIS__.invoke("stopped"); });
    }).then(function (unlisten) { stop = unlisten; return __TRELLIS__.invoke("listening"); });
  </script>)"}});
  auto capabilities = std::make_shared<platform::CapabilitySet>();
  platform::CommandGrant local{platform::LocalContext{}, {platform::util::GlobPattern::compile("main").value()}, {}, {}};
  capabilities->grant_table["plugin:event|listen"] = {local};
  capabilities->grant_table["plugin:event|unlisten"] = {local};
  context->capabilities = capabilities;
  std::vector<std::string> seen;
  json heard;
  auto close_main = [](platform::AppHandle& app) {
    auto* window = dynamic_cast<platform::gtk::WebviewWindow*>(app.get_webview_window("main").get());
    gtk_window_close(GTK_WINDOW(gtk_widget_get_toplevel(GTK_WIDGET(window->web_view()))));
  };
  int code = gtk_test::run_app(
      context,
      {{"listening",
        [&](InvokeCall& call) {
          seen.push_back("listening");
          call.responder->resolve(nullptr);
          close_main(call.app);
        }},
       {"heard",
        [&](InvokeCall& call) {
          seen.push_back("heard");
          heard = args(call);
          EXPECT_TRUE(call.app.get_webview_window("main")->is_visible());
          call.responder->resolve(nullptr);
        }},
       {"stopped",
        [&](InvokeCall& call) {
          seen.push_back("stopped");
          call.responder->resolve(nullptr);
          close_main(call.app);  // the last window goes: the loop ends with 0
        }}},
      gtk_test::open_main("index.html"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, (std::vector<std::string>{"listening", "heard", "stopped"}));
  EXPECT_EQ(heard, json({{"event", "trellis://close-requested"}, {"payload", nullptr}}));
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
    EXPECT_EQ(report["keys"], json({"autostart", "deepLink", "event", "invoke", "log", "navigate", "notification",
                                    "opener", "updater", "windowState"}));
    EXPECT_EQ(report["ctrlClickCancelled"], with_facilities);
    if (with_facilities) {
      EXPECT_EQ(report["permission"], "denied");
    }
    EXPECT_EQ(report["refusal"], "Command plugin:notification|notify not allowed by ACL");
    EXPECT_EQ(report["afterAssignment"], "object object");
  }
}

// The start page embeds a local frame and then goes to the web page, which embeds the same frame
// and then goes to an https address where the server does not speak TLS. Only the two pages of
// the main frame are reported as loaded: neither frame, nor the engine's error page that
// commits under the failed address.
TEST(Webview, OnlyPagesTheMainFrameLoadsAreReported) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  PageServer no_tls("<p>not TLS</p>");
  const std::string failing = "https://127.0.0.1:" + std::to_string(no_tls.port()) + "/";
  auto framed_then = [](const std::string& next) {
    return R"(<iframe src="trellis://localhost/frame.html" onload="location.href = ')" + next + R"('"></iframe>)";
  };
  PageServer web(framed_then(failing));
  const std::string page = web.origin() + "/page";
  auto context = gtk_test::make_context({{"/index.html", framed_then(page)}, {"/frame.html", "<p>frame</p>"}});
  std::vector<std::string> loaded;
  struct Commits {
    std::vector<std::string> uris;
    std::optional<platform::AppHandle> app;  // ends the run once the error page has loaded
  } committed;
  int code = gtk_test::run_app(context, {}, [&](platform::AppHandle& app) -> std::expected<void, std::string> {
    committed.app = app;
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    spec.on_page_loaded = [&](const platform::url::Url& shown) { loaded.push_back(shown.href()); };
    auto window = app.build_webview_window(spec);
    if (!window) return std::unexpected(window.error());
    auto* webview = dynamic_cast<platform::gtk::WebviewWindow*>(window->get());
    g_signal_connect(webview->web_view(), "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                       auto* seen = static_cast<Commits*>(data);
                       if (event == WEBKIT_LOAD_COMMITTED) seen->uris.push_back(webkit_web_view_get_uri(view));
                       if (event == WEBKIT_LOAD_FINISHED && seen->uris.size() == 3) seen->app->exit_app(0);
                     }),
                     &committed);
    return {};
  });
  committed.app.reset();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(committed.uris, (std::vector<std::string>{"trellis://localhost/index.html", page, failing}));
  EXPECT_EQ(loaded, (std::vector<std::string>{"trellis://localhost/index.html", page}));
}

// The main frame's loads of a server that breaks off each in its own way: the connection closed
// before an answer, after the headers or in the body, an answer that is no HTTP, and an https
// address where the server does not speak TLS. Each failure reaches the window's handler, which
// takes the window on to the next one; the engine's error page never commits (the page broken
// in its body commits before it breaks).
TEST(Webview, LoadsBrokenOnTheNetworkGoToTheHandler) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  const std::string body(4000, 'x');
  const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n";
  PageServer server({{"/before", ""}, {"/headers", head}, {"/body", head + body.substr(0, 1000)},
                     {"/protocol", "HTTP/1.1 abc\r\n\r\n"}});
  const std::string origin = server.origin();
  const std::vector<std::string> targets = {origin + "/before", origin + "/headers", origin + "/body",
                                            origin + "/protocol",
                                            "https://127.0.0.1:" + std::to_string(server.port()) + "/tls"};
  std::vector<std::string> failed;
  std::vector<std::string> committed;
  std::optional<platform::AppHandle> app;
  auto go_on = [&] {
    app->run_on_ui_thread([&] {
      if (failed.size() == targets.size()) return app->exit_app(0);
      (void)app->get_webview_window("main")->navigate(platform::url::Url::parse(targets[failed.size()]).value());
    });
  };
  auto context = gtk_test::make_context({{"/index.html", R"(<script>__TRELLIS__.invoke("ready");</script>)"}});
  int code = gtk_test::run_app(
      context, {{"ready", [&](InvokeCall& call) {
                  call.responder->resolve(nullptr);
                  go_on();
                }}},
      [&](platform::AppHandle& handle) -> std::expected<void, std::string> {
        app = handle;
        platform::WindowSpec spec;
        spec.label = "main";
        spec.url = "index.html";
        spec.on_navigation = [](const platform::url::Url&) { return true; };
        spec.on_unreachable = [&](const platform::url::Url& target) {
          failed.push_back(target.href());
          go_on();
          return true;
        };
        auto window = handle.build_webview_window(spec);
        if (!window) return std::unexpected(window.error());
        auto* webview = dynamic_cast<platform::gtk::WebviewWindow*>(window->get());
        g_signal_connect(webview->web_view(), "load-changed",
                         G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                           if (event == WEBKIT_LOAD_COMMITTED) {
                             static_cast<std::vector<std::string>*>(data)->push_back(webkit_web_view_get_uri(view));
                           }
                         }),
                         &committed);
        return {};
      });
  app.reset();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(failed, targets);
  EXPECT_EQ(committed, (std::vector<std::string>{"trellis://localhost/index.html", origin + "/body"}));
}

// Main-frame answers of a server that cannot serve for now (502, 503, 504) reach the window's
// handler like a network failure, and their page never commits; any other status is the server's
// own page and shows.
TEST(Webview, AnswersOfAServiceThatCannotServeGoToTheHandler) {
  REQUIRE_DISPLAY();
  gtk_test::private_home();
  const std::vector<int> statuses = {502, 500, 503, 404, 504};
  std::map<std::string, std::string> answers;
  for (int status : statuses) {
    const std::string page = fmt::format("<p>{}</p>", status);
    answers[fmt::format("/{}", status)] =
        fmt::format("HTTP/1.1 {} Status\r\nContent-Type: text/html\r\nConnection: close\r\nContent-Length: {}\r\n\r\n{}",
                    status, page.size(), page);
  }
  PageServer server(answers);
  std::vector<std::string> unreachable;
  std::vector<std::string> loaded;
  std::optional<platform::AppHandle> app;
  auto go_on = [&] {
    app->run_on_ui_thread([&] {
      size_t done = unreachable.size() + loaded.size() - 1;  // the start page loaded first
      if (done == statuses.size()) return app->exit_app(0);
      auto next = platform::url::Url::parse(fmt::format("{}/{}", server.origin(), statuses[done]));
      (void)app->get_webview_window("main")->navigate(next.value());
    });
  };
  auto context = gtk_test::make_context({{"/index.html", "<p>start</p>"}});
  int code = gtk_test::run_app(context, {}, [&](platform::AppHandle& handle) -> std::expected<void, std::string> {
    app = handle;
    platform::WindowSpec spec;
    spec.label = "main";
    spec.url = "index.html";
    spec.on_navigation = [](const platform::url::Url&) { return true; };
    spec.on_page_loaded = [&](const platform::url::Url& page) {
      loaded.push_back(page.path());
      go_on();
    };
    spec.on_unreachable = [&](const platform::url::Url& target) {
      unreachable.push_back(target.path());
      go_on();
      return true;
    };
    auto window = handle.build_webview_window(spec);
    if (!window) return std::unexpected(window.error());
    return {};
  });
  app.reset();
  EXPECT_EQ(code, 0);
  EXPECT_EQ(unreachable, (std::vector<std::string>{"/502", "/503", "/504"}));
  EXPECT_EQ(loaded, (std::vector<std::string>{"/index.html", "/500", "/404"}));
}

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
  std::string origin = server.origin();
  auto context = gtk_test::make_context({});
  context->capabilities = grant_to(origin, {"whoami"});
  json seen;
  int code = gtk_test::run_app(
      context,
      {{"whoami",
        [&](InvokeCall& call) {
          seen = args(call);
          EXPECT_FALSE(call.page.local);
          ASSERT_TRUE(call.page.url);
          EXPECT_EQ(call.page.url->href(), origin + "/app/page?x=1");
          call.responder->resolve(nullptr);
          call.app.exit_app(0);
        }}},
      gtk_test::open_main(origin + "/app/page?x=1"));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(seen, json({{"refused", "Command plugin:app|version not allowed by ACL"}, {"local", "not readable"}}));
}

}  // namespace

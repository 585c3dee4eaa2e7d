// The main window as built, and the initialization script's exact text.
#include <gtest/gtest.h>

#include "config/deployment_values.h"
#include "src/lib/build_target.h"
#include "src/lib/main_window.h"
#include "startup_harness.h"

namespace halvoran {
namespace {

using testing::Harness;

// The whole expected text for one target, including the line feed at each end. The script defines
// a frozen object that pages cannot replace, sends window.open through navigate and returns null,
// and does the same for links with target="_blank". `closest` finds the link when an element
// inside it was clicked, and the final `true` makes the listener run in the capture phase, before
// the page's handlers on the clicked element.
const std::string kWindowsScript =
    "\n"
    "Object.defineProperty(window, \"__HALVORAN_DESKTOP__\", {\n"
    "  value: Object.freeze({ platform: \"windows\", arch: \"x86_64\", version: \"0.1.0\" }),\n"
    "  writable: false, configurable: false\n"
    "});\n"
    "window.__HALVORAN_TARGET__ = \"https://app.halvoran.com\";\n"
    "window.open = function (u) { if (u) __TRELLIS__.navigate(String(u)); return null; };\n"
    "document.addEventListener(\"click\", function (e) {\n"
    "  var el = e.target instanceof Element ? e.target.closest('a[target=\"_blank\"]') : null;\n"
    "  if (el && el.href) { e.preventDefault(); __TRELLIS__.navigate(el.href); }\n"
    "}, true);\n";

TEST(InitScript, WindowsTargetTextIsExact) {
  const std::string script =
      render_init_script(kWindowsX64.os, kWindowsX64.arch, "https://app.halvoran.com");
  EXPECT_EQ(script, kWindowsScript);
  // 512 characters are fixed text; the rest are "windows" (7), "x86_64" (6) and the origin (24),
  // 549 together.
  EXPECT_EQ(script.size(), 512u + 7 + 6 + 24);
  EXPECT_EQ(script.find('\r'), std::string::npos);
  EXPECT_EQ(script.find('\t'), std::string::npos);
}

TEST(InitScript, ValuesAreInsertedAsTheyAre) {
  // Each of the first two values is three characters long once C++ has read its escapes. They
  // arrive in the script with quote and backslash unescaped, so the length grows by exactly 3 + 3
  // + 1.
  const std::string script = render_init_script("o\"s", "a\\r", "x");
  EXPECT_NE(script.find("platform: \"o\"s\", arch: \"a\\r\", version"), std::string::npos);
  EXPECT_NE(script.find("window.__HALVORAN_TARGET__ = \"x\";\n"), std::string::npos);
  EXPECT_EQ(script.size(), 512u + 3 + 3 + 1);
}

TEST(InitScript, ThisBuildReportsItsOwnTarget) {
  // Fixed values rather than a comparison with the platform: the test holds for a Linux x86_64
  // build and fails on another target.
  EXPECT_EQ(kBuildTarget.os, "linux");
  EXPECT_EQ(kBuildTarget.arch, "x86_64");
}

TEST(MainWindow, BuiltAsSpecified) {
  Harness h("window_built");
  auto app = h.build(false);
  ASSERT_TRUE(create_main_window(app).has_value());

  auto window = h.backend().window("main");
  ASSERT_NE(window, nullptr);
  const auto& spec = window->spec();
  EXPECT_EQ(spec.label, "main");
  EXPECT_EQ(spec.url, "index.html");
  EXPECT_EQ(spec.title, "Halvoran");
  EXPECT_EQ(spec.inner_size.width, 1440);
  EXPECT_EQ(spec.inner_size.height, 900);
  ASSERT_TRUE(spec.min_inner_size.has_value());
  EXPECT_EQ(spec.min_inner_size->width, 1000);
  EXPECT_EQ(spec.min_inner_size->height, 640);
  EXPECT_EQ(spec.init_scripts,
            std::vector<std::string>{render_init_script(kBuildTarget.os, kBuildTarget.arch,
                                                        config::deployment::kRemoteOrigin)});
  EXPECT_EQ(spec.kept_web_origins, std::vector<std::string>{std::string(config::deployment::kRemoteOrigin)});
  ASSERT_TRUE(window->url().has_value());
  // The relative "index.html" of the specification has been resolved against the application's own
  // scheme, not the remote origin.
  EXPECT_EQ(window->url()->href(), "trellis://localhost/index.html");
  // Shown from its creation on; the program does not show, focus or move it itself.
  EXPECT_TRUE(window->is_visible());
  EXPECT_TRUE(window->operations().empty());
}

TEST(MainWindow, NavigationsGoThroughThePolicy) {
  Harness h("window_policy");
  auto app = h.build(false);
  ASSERT_TRUE(create_main_window(app).has_value());
  const std::string origin(config::deployment::kRemoteOrigin);
  // Three outcomes of the policy: a page of the origin loads in the window, an ftp address is
  // refused, and a foreign https address is refused here but handed to the opener. The list below
  // holds one entry, so the ftp address was not opened elsewhere either.
  EXPECT_EQ(h.backend().attempt_navigation("main", origin + "/stations"), true);
  EXPECT_EQ(h.backend().attempt_navigation("main", "ftp://example.org/"), false);
  EXPECT_EQ(h.backend().attempt_navigation("main", "https://example.org/"), false);
  EXPECT_EQ(h.backend().opened(), std::vector<std::string>{"https://example.org/"});
}

TEST(MainWindow, BuildFailureIsReturnedUnchanged) {
  Harness h("window_fails");
  auto app = h.build(false);
  // Has to be armed before create_main_window, whose returned error must then be this text with
  // nothing added.
  h.backend().fail_window_creation("no display");
  auto made = create_main_window(app);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "no display");
  EXPECT_TRUE(h.backend().window_labels().empty());
}

}  // namespace
}  // namespace halvoran

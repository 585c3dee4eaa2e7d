"""Point 1: the start page offline, in the language of the environment.

Nothing listens on the remote origin, so the start page's probe fails and it shows its offline
screen. The texts are read from the page itself through the accessibility tree (WebKit exposes
the DOM there), and a screenshot of the screen is kept in the build folder.
"""

from harness import texts
from harness.a11y import wait_for_page
from harness.desktop import FAR_ZONE, desktop, quit_from_tray, require_free_port, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal, wait_until
from harness.sandbox import IDENTIFIER
from harness.x11 import screenshot

# The retry button's colour, and how much of it the screen must show: the button is a filled
# area of thousands of pixels, while the probing screen's spinner shows the same colour only in a
# thin arc of a few dozen.
RETRY_BUTTON = "#7dd3fc"
RETRY_BUTTON_AREA = 1000


def wait_for_offline_screen(options, box, road, shot_name, timeout=45):
    """Waits for the window to show the start page's offline screen: its retry button, a filled area
    of its colour that neither the probing screen's spinner, nor the stand-in's page, nor the web
    engine's error page shows (screenshot `shot_name`)."""
    options.screenshots.mkdir(parents=True, exist_ok=True)
    shot = options.screenshots / shot_name
    wait_until(lambda: (screenshot(box.display, shot, RETRY_BUTTON) or 0) >= RETRY_BUTTON_AREA, timeout, road,
               f"a screenshot ({shot}) showing the offline screen's retry button ({RETRY_BUTTON})")


def _offline_shown(page):
    elements = page["elements"]
    shown = elements.get("offline", {}).get("showing") and elements.get("t-title", {}).get("showing")
    return bool(shown)


def run(options, lang, texts_of):
    road = f"offline start page ({lang})"
    require_free_port(options.port)
    with desktop(options, f"offline_page_{lang[:2]}") as box:
        # No update check at start: the only network this run may meet is the absent origin.
        box.write_settings(auto_check_updates=False)
        started = utc_now()
        program = box.start_program(lang=lang, env=FAR_ZONE)
        page = wait_for_page(IDENTIFIER, box.environment(lang), _offline_shown, 45, road,
                             "the offline screen in the accessibility tree")
        title, body, button = texts.OFFLINE[texts_of]
        elements = page["elements"]
        expect_equal(page["document"], "Halvoran", road, "document title")
        expect_equal(elements["t-title"]["text"], title, road, "offline title")
        expect_equal(elements["t-body"]["text"], body, road, "offline text")
        expect_equal(elements["retry"]["name"], button, road, "retry button")
        expect_equal(elements["retry"]["role"], "push button", road, "role of the retry control")
        check(not elements.get("boot", {}).get("showing"), road, "the probing screen is still shown")

        # The accessibility tree is ready before the page is painted: take screenshots until the
        # window shows the offline screen itself, its retry button.
        options.screenshots.mkdir(parents=True, exist_ok=True)
        shot = options.screenshots / f"offline-{lang[:2]}.png"
        wait_until(lambda: (screenshot(box.display, shot, RETRY_BUTTON) or 0) >= RETRY_BUTTON_AREA, 30, road,
                   f"a screenshot ({shot}) showing the offline screen's retry button ({RETRY_BUTTON})")

        quit_from_tray(box, program)
        records = check_log(box, program, started,
                            required_info=[(texts.TRAY, "выход по команде из tray")])
        check(not any(r.target == texts.UPDATER for r in records), road,
              "an update check ran although settings.json turned it off")

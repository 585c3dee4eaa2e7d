"""Reads the page in the program's window through the accessibility tree (AT-SPI).

WebKitGTK exposes the DOM of the page it shows to assistive technologies: every element with
an id appears with its role, its text and whether it is showing. That is how the tests read the
local start page, which talks to no server and which no test hook may touch.

As a script (run per reading, so that no cache of an earlier reading is reused):
    a11y.py APPLICATION_NAME  ->  JSON {"document": title, "elements": {id: {...}}}
"""

import json
import subprocess
import sys


def read_page(application_name, env, timeout=15):
    """The program's page as the accessibility tree shows it, or None when it is not there yet."""
    try:
        done = subprocess.run([sys.executable, __file__, application_name], env=env, capture_output=True,
                              timeout=timeout, check=False)
    except subprocess.TimeoutExpired:
        return None
    if done.returncode != 0 or not done.stdout.strip():
        return None
    return json.loads(done.stdout)


def wait_for_page(application_name, env, ready, timeout, road, what):
    """Reads the page until `ready(page)` holds; gives that reading."""
    from harness.roads import wait_until

    latest = {}

    def probe():
        page = read_page(application_name, env)
        if page is not None:
            latest["page"] = page
            if ready(page):
                return page
        return None

    try:
        return wait_until(probe, timeout, road, what, interval=0.3)
    except AssertionError as error:
        raise type(error)(f"{error}; last reading: {json.dumps(latest.get('page'), ensure_ascii=False)}")


def _main():
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi

    def text_of(accessible):
        try:
            return Atspi.Text.get_text(accessible, 0, Atspi.Text.get_character_count(accessible))
        except Exception:
            return None

    out = {"document": None, "elements": {}}

    def walk(accessible, depth):
        role = accessible.get_role_name()
        if role == "document web" and out["document"] is None:
            out["document"] = accessible.get_name()
        attributes = accessible.get_attributes() or {}
        element = attributes.get("id")
        if element:
            out["elements"][element] = {
                "role": role,
                "name": accessible.get_name(),
                "text": text_of(accessible),
                "showing": accessible.get_state_set().contains(Atspi.StateType.SHOWING),
            }
        if depth < 60:
            for index in range(accessible.get_child_count()):
                child = accessible.get_child_at_index(index)
                if child is not None:
                    walk(child, depth + 1)

    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_name() == sys.argv[1]:
            walk(application, 0)
            print(json.dumps(out, ensure_ascii=False))
            return


if __name__ == "__main__":
    _main()

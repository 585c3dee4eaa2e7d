"""The scenarios, by the name CTest gives them (e2e_<name>)."""

import functools

from scenarios import (broken_connection, close_to_tray, desktop_install, downloads, exit_signals, first_launch_link,
                       foreign_links, frames, later_launch, newest_link, offline_link, offline_page, page_process,
                       page_road, reload_keys, session, stalled_server, tray_host, unavailable_service, updater,
                       window_state)

SCENARIOS = {
    "offline_page_en": functools.partial(offline_page.run, lang="en_US.UTF-8", texts_of="en"),
    "offline_page_uk": functools.partial(offline_page.run, lang="uk_UA.UTF-8", texts_of="uk"),
    "offline_page_de": functools.partial(offline_page.run, lang="de_DE.UTF-8", texts_of="ru"),
    "page_road": page_road.run,
    "frames": frames.run,
    "foreign_links": foreign_links.run,
    "unstored_filter": foreign_links.unstored_filter,
    "reload_keys": reload_keys.run,
    "later_launch": later_launch.run,
    "first_launch_link": first_launch_link.run,
    "newest_link": newest_link.run,
    "offline_link": offline_link.run,
    "broken_connection": broken_connection.run,
    "session": session.run,
    "downloads": downloads.run,
    "unavailable_service": unavailable_service.run,
    "stalled_server": stalled_server.run,
    "page_process": page_process.run,
    "exit_signals": exit_signals.run,
    "close_to_tray": close_to_tray.run,
    "tray_host": tray_host.run,
    "updater_notify_then_install": updater.notify_then_install,
    "updater_auto_install": updater.auto_install,
    "updater_failures": updater.failures,
    "desktop_install": desktop_install.run,
    "window_state_hidden_quit": window_state.hidden_quit,
    "window_state_unmaximize": window_state.unmaximize,
    "window_state_fit": window_state.fit,
    "window_state_wayland": window_state.wayland,
    "window_state_outputs": window_state.outputs,
}

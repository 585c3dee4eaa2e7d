"""SIGTERM, SIGINT and SIGHUP (a session's end, `kill`, a closed terminal) end the program the way
the tray's quit item does: exit code 0, `.window-state.json` written, and the single-instance
guard given up (no socket file left, its lock free for the next start)."""

import json
import signal

from harness.desktop import FAR_ZONE, check_guard_given_up, desktop, guard_files, main_window, utc_now
from harness.logcheck import check_log
from harness.roads import check, expect_equal


def run(options):
    with desktop(options, "exit_signals") as box:
        box.write_settings(auto_check_updates=False)
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            road = f"exit on {number.name}"
            box.window_state_file.unlink(missing_ok=True)
            box.log_file.unlink(missing_ok=True)  # one run's log at a time
            started = utc_now()
            program = box.start_program(env=FAR_ZONE)
            main_window(box, road)
            sockets, _ = guard_files(box)
            check(sockets, road, "the running instance has no socket file to hand later launches over")
            program.popen.send_signal(number)
            code = program.wait_exit(20, road, f"the program to end after {number.name}")
            expect_equal(code, 0, road, f"exit code after {number.name}")
            check(box.window_state_file.exists(), road, f"{box.window_state_file} was not written")
            state = json.loads(box.window_state_file.read_text(encoding="utf-8"))
            check("width" in state.get("main", {}), road, f"the main window's state is missing: {state}")
            check_guard_given_up(box, road)
            check_log(box, program, started)

"""Find in page and printing in the real program: Ctrl+F opens the find bar when the page leaves
the key alone, the engine's find controller selects the matches and F3/Shift+F3 step through
them, Escape closes the bar; window.print() and Ctrl+P show the print dialog every time, with
beforeprint/afterprint around it. One program serves the module."""

import os

import pytest

from harness.drive import script_dialogs, settle, start_and_load
from harness.procs import wait_for
from harness.session import Session

TEXT = """
window.__keys = [];
document.getElementById('findme') && document.getElementById('findme').remove();
var box = document.createElement('div'); box.id = 'findme';
box.style.cssText = 'position:fixed;left:0;top:0;width:100%;font:20px sans-serif;background:#fff;z-index:9';
box.innerHTML = '<p id="one">첫째 사과 apple</p><p id="two">둘째 Apple</p><p id="three">셋째 포도</p>';
document.body.appendChild(box);
window.__keys = [];
return innerHeight;
"""

# Which paragraph holds the selection the find controller made.
SELECTED = "(function () { var s = getSelection(); return s.rangeCount ? [String(s), s.anchorNode.parentNode.id] : null; })()"


@pytest.fixture(scope="module")
def running(config, servers):
    session = Session("find_print", config.artifacts)
    session.start()
    try:
        program, page = start_and_load(session, config.binary, servers.hub, config.app_url)
        yield {"session": session, "program": program, "page": page}
    finally:
        session.close()


def focus_page(program, page):
    wid = program.window()
    program.x.activate(wid)
    program.x.click(wid, 200, 200)
    wait_for(lambda: page.eval("document.hasFocus()"), 10, "the page to have the focus")
    return wid


def dialogs(program):
    main = program.window()
    return [w for w in program.shown_windows() if w != main]


def test_find_bar_finds_steps_and_closes(page, program, session, config):
    full = page.run(TEXT)
    focus_page(program, page)
    program.x.key("ctrl+f")
    # The bar takes its room above the page.
    shorter = wait_for(lambda: (lambda h: h if h < full else None)(page.eval("innerHeight")), 10, "the find bar")
    program.x._run("xdotool", "type", "--delay", "40", "apple", check=True)
    assert wait_for(lambda: page.eval(SELECTED) == ["apple", "one"] or None, 10, "the first match selected")
    os.makedirs(config.artifacts, exist_ok=True)
    program.x.screenshot(os.path.join(config.artifacts, "find-bar-apple.png"))

    # Enter and F3 go forward (case-insensitively, wrapping), Shift+F3 back; the typing stays in the bar.
    program.x.key("Return")
    assert wait_for(lambda: page.eval(SELECTED) == ["Apple", "two"] or None, 10, "the second match")
    program.x.key("F3")
    assert wait_for(lambda: page.eval(SELECTED) == ["apple", "one"] or None, 10, "back round to the first")
    program.x.key("shift+F3")
    assert wait_for(lambda: page.eval(SELECTED) == ["Apple", "two"] or None, 10, "back to the second")
    assert page.eval("window.__keys.length") == 0

    # Escape closes the bar and gives the keyboard back to the page.
    program.x.key("Escape")
    wait_for(lambda: page.eval("innerHeight") == full or None, 10, "the find bar to close")
    wait_for(lambda: page.eval("document.hasFocus()"), 10, "the page to have the focus again")
    assert shorter < full

    # F3 with the bar closed opens it again on the same text.
    program.x.key("F3")
    wait_for(lambda: page.eval("innerHeight") < full or None, 10, "the find bar again")
    program.x.key("Escape")
    wait_for(lambda: page.eval("innerHeight") == full or None, 10, "the find bar to close again")


def test_a_page_that_handles_ctrl_f_keeps_it(page, program):
    full = page.run(TEXT + "")
    page.run("window.__takeKeys = function (e) {"
             " if (e.ctrlKey && (e.key === 'f' || e.key === 'p')) { e.preventDefault(); window.__keys.push(e.key); } };"
             " window.addEventListener('keydown', window.__takeKeys); return true;")
    focus_page(program, page)
    program.x.key("ctrl+f")
    program.x.key("ctrl+p")
    wait_for(lambda: page.eval("window.__keys.length") == 2 or None, 10, "the page to see both keys")
    settle(1.0)
    assert page.eval("innerHeight") == full
    assert dialogs(program) == []
    page.run("window.removeEventListener('keydown', window.__takeKeys); return true;")


PRINT = """
window.__print = [];
if (!window.__printHeard) {
  window.__printHeard = true;
  window.addEventListener('beforeprint', function () { window.__print.push('beforeprint'); });
  window.addEventListener('afterprint', function () { window.__print.push('afterprint'); });
}
setTimeout(function () { window.print(); window.__print.push('returned'); }, 0);
return true;
"""


def cancel_print_dialog(program):
    """The print dialog, found and cancelled with Escape; returns its window id."""
    dialog = wait_for(lambda: (lambda d: d[0] if d else None)(dialogs(program)), 15, "the print dialog")
    program.x.activate(dialog)
    program.x.key("Escape")
    wait_for(lambda: dialog not in program.shown_windows() or None, 15, "the print dialog to close")
    return dialog


def test_print_dialog_every_time_with_the_print_events(page, program):
    for round_ in range(2):
        page.run(PRINT)
        cancel_print_dialog(program)
        wait_for(lambda: "returned" in page.eval("window.__print") or None, 10, "window.print() to return")
        assert page.eval("window.__print") == ["beforeprint", "afterprint", "returned"], round_

    # After an alert (the program's own dialog, answered with Return), the dialog still comes.
    page.run("window.__alerted = false; setTimeout(function () { alert('잠깐만요'); window.__alerted = true; }, 0);"
             " return true;")
    wid = wait_for(lambda: script_dialogs(program), 15, "the alert")[0][0]
    program.x.activate(wid)
    program.x.key("Return")
    wait_for(lambda: not script_dialogs(program), 10, "the alert to close")
    wait_for(lambda: page.eval("window.__alerted") or None, 15, "the alert to be answered")
    page.run(PRINT)
    cancel_print_dialog(program)
    wait_for(lambda: page.eval("window.__print.length") == 3 or None, 10, "window.print() to return")

    # Ctrl+P, which the page leaves alone.
    page.run("window.__print = []; return true;")
    focus_page(program, page)
    program.x.key("ctrl+p")
    cancel_print_dialog(program)
    assert wait_for(lambda: page.eval("window.__print.length") == 2 or None, 10, "the print events")
    assert page.eval("window.__print") == ["beforeprint", "afterprint"]

// Configures a voice hotkey and reports each of its events to the benchmark server with the
// moment the page saw it, on the page's own clock (wall-clock scale), before anything else.
(function () {
  function report(data) {
    navigator.sendBeacon('/beacon', JSON.stringify(data));
  }
  window.addEventListener('zelk-desktop-hotkey', function (e) {
    const at = performance.timeOrigin + performance.now();
    report({kind: 'event', action: e.detail.action, down: e.detail.down, at: at});
  });
  window.addEventListener('load', async function () {
    let answer;
    try {
      answer = await window.zelkDesktop.invoke('voice_hotkeys', {ptt: 'F9'});
    } catch (e) {
      answer = {error: String(e && e.message)};
    }
    document.getElementById('status').textContent = JSON.stringify(answer);
    // The clock's step: the web engine coarsens it.
    let step = Infinity;
    for (let i = 0, last = performance.now(); i < 200000 && step === Infinity; i++) {
      const now = performance.now();
      if (now > last) step = now - last;
      last = now;
    }
    report({kind: 'configured', answer: answer, clock_step: step});
  });
})();

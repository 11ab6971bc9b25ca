// The page bridge's scripts as the WebView2 window runs them (the shared page script, and the
// shared relay with the WebView2 connect function, taken from the sources), in a stand-in of
// the page's window and of chrome.webview: a call travels out as one web message and its
// answer, error or a stranger's reply comes back as the page expects; a malformed request goes
// nowhere; a frame inside the page gets no bridge.
// Usage: node bridge_script_test.mjs <source folder>
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';

const root = process.argv[2];
const between = (text, start, end) => {
  const from = text.indexOf(start);
  assert.ok(from >= 0, `no ${start}`);
  return text.slice(from + start.length, text.indexOf(end, from + start.length));
};
const pageScript = between(readFileSync(join(root, 'platform/common/page_script.h'), 'utf8'),
                           'kPageScript = R"JS(', ')JS"');
const relayTemplate = between(readFileSync(join(root, 'platform/common/bridge_script.h'), 'utf8'),
                              'kBridgeRelayScript = R"JS(', ')JS"');
const connectMark = '/* connect */';
assert.ok(relayTemplate.includes(connectMark), 'the relay has no place for the connect function');
const connect = between(readFileSync(join(root, 'platform/win32/bridge.cpp'), 'utf8'),
                        'kBridgeConnect = R"JS(', ')JS"');
const relayScript = relayTemplate.replace(connectMark, () => connect);
// As the window adds them: the page script guarded for the top frame, then the relay.
const documentScript = 'if (window === window.top) ' + pageScript + '\n' + relayScript;

function makeDocument({ top = true } = {}) {
  const window = new EventTarget();
  const sent = [];
  const webview = new EventTarget();
  webview.postMessage = (message) => sent.push(JSON.parse(JSON.stringify(message)));
  window.chrome = { webview };
  window.window = window;
  window.top = top ? window : {};
  // The script sees this window as its global object's window.
  new Function('window', 'CustomEvent', 'EventTarget', documentScript)(window, CustomEvent, EventTarget);
  const answer = (data) => {
    const event = new Event('message');
    event.data = data;
    webview.dispatchEvent(event);
  };
  return { window, sent, answer };
}

const settle = () => new Promise((resolve) => setImmediate(resolve));

// A call goes out as one message and its answer comes back.
{
  const { window, sent, answer } = makeDocument();
  assert.equal(typeof window.zelkDesktop.invoke, 'function');
  const badge = window.zelkDesktop.invoke('set_badge', { count: 3 });
  const none = window.zelkDesktop.invoke('check_update');
  assert.deepEqual(sent, [
    { id: 1, name: 'set_badge', args_json: '{"count":3}' },
    { id: 2, name: 'check_update', args_json: '{}' },
  ]);
  // Answers in any order; a reply for no call and a malformed one change nothing.
  answer({ id: 2, ok: false, error: 'Command check_update not allowed by ACL' });
  answer({ id: 9, ok: true, json: 'null' });
  answer('not a reply');
  answer(null);
  answer({ id: 1, ok: true, json: '{"shown":true}' });
  assert.deepEqual(await badge, { shown: true });
  await assert.rejects(none, { message: 'Command check_update not allowed by ACL' });
  // A second answer for a settled call is ignored.
  answer({ id: 1, ok: true, json: '"again"' });
  await settle();
}

// An answer that is not JSON text rejects rather than resolving with nonsense.
{
  const { window, answer } = makeDocument();
  const call = window.zelkDesktop.invoke('notify', { title: 'T', body: 'B' });
  answer({ id: 1, ok: true, json: '{' });
  await assert.rejects(call, { message: 'the program sent no answer' });
}

// The page cannot replace the API.
{
  const { window } = makeDocument();
  const api = window.zelkDesktop;
  assert.throws(() => { 'use strict'; window.zelkDesktop = {}; });
  assert.equal(window.zelkDesktop, api);
  assert.ok(Object.isFrozen(api));
}

// Only a well-formed request reaches the program: the relay's checks, shared by both backends.
{
  const { window, sent } = makeDocument();
  const request = (detail) => window.dispatchEvent(new CustomEvent('zelk-desktop-bridge-request', { detail }));
  const malformed = [
    { id: 1, name: 'notify', args: '{}' },  // not text: an object
    'not json',
    'null',
    '"text"',
    JSON.stringify({ id: '1', name: 'notify', args: '{}' }),
    JSON.stringify({ id: 1, name: 7, args: '{}' }),
    JSON.stringify({ id: 1, name: 'notify', args: {} }),
    JSON.stringify({ id: 1, name: 'notify' }),
  ];
  for (const detail of malformed) request(detail);
  assert.deepEqual(sent, []);
  request(JSON.stringify({ id: 4, name: 'notify', args: '{"title":"T"}', extra: true }));
  assert.deepEqual(sent, [{ id: 4, name: 'notify', args_json: '{"title":"T"}' }]);
}

// A frame inside the page gets neither the API nor a route to the program.
{
  const { window, sent } = makeDocument({ top: false });
  assert.equal(window.zelkDesktop, undefined);
  window.dispatchEvent(new CustomEvent('zelk-desktop-bridge-request',
                                       { detail: JSON.stringify({ id: 1, name: 'notify', args: '{}' }) }));
  assert.deepEqual(sent, []);
}

console.log('bridge scripts: all checks passed');

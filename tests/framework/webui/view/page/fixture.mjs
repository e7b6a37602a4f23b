// The view tests' page: it runs what the native side evaluates, logs every window.ui call,
// and reports to the test through the bound function "fixture_report".
const calls = [];

window.ui = new Proxy (
  { evaluate: (text) => (0, eval) (text) },
  {
    get (target, name) {
      if (name in target)
        return target[name];
      return (...args) => { calls.push ({ name: String (name), args }); };
    },
  });

const report = (what, value) => window.fixture_report (what, value === undefined ? null : value);

window.fixture = {
  // Sends every window.ui call logged since the last report.
  reportCalls () { report ("calls", calls.splice (0)); },

  // Calls a bound page function and reports how its promise settles.
  call (fn, args, tag) {
    const settle = (outcome, value) => report (outcome, { tag, value });
    window[fn] (...args).then ((value) => settle ("resolved", value),
                               (reason) => settle ("rejected", reason === undefined ? "undefined" : String (reason)));
  },

  // Posts a message as a page script would, answered (or not) through _fnBindings[id].
  post (message, id, tag) {
    window._fnBindings[id] = {
      resolve: (value) => report ("resolved", { tag, value }),
      reject: () => report ("rejected", { tag, value: null }),
    };
    window.webkit.messageHandlers.external.postMessage (JSON.stringify (message));
  },

  async fetchInfo (path) {
    try {
      const response = await fetch (path);
      const body = new Uint8Array (await response.arrayBuffer());
      const headers = {};
      for (const [key, value] of response.headers)
        headers[key] = value;
      report ("fetched", { path, status: response.status, headers, length: body.length });
    } catch (e) {
      report ("fetched", { path, error: String (e) });
    }
  },

  reportField () { report ("field", document.getElementById ("field").value); },
  reportDocument () { report ("document", { title: document.title, html: document.body ? document.body.innerHTML : "" }); },
};

document.getElementById ("field").addEventListener ("focus", () => report ("focused", true));

document.fonts.load ("16px FixtureSans").then (
  (faces) => report ("ready", { fonts: faces.length, firstId: window._fnBindings.messageID + 1 }),
  (e) => report ("ready", { fonts: 0, error: String (e) }));

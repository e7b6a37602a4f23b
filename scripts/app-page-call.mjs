// Calls one of the page's native functions in the running app's page, as the page itself
// calls them, through WebKit's remote inspector (the app started with
// WEBKIT_INSPECTOR_HTTP_SERVER=HOST:PORT), and prints the "Response" it got as JSON. Exits
// with 1 when the call answers with an error or does not answer, 2 when no page is there.
//   node --experimental-websocket scripts/app-page-call.mjs HOST:PORT FUNCTION '[ARGS...]'
const [inspector, functionName, argumentsJson = "[]"] = process.argv.slice(2);
const timeoutMs = 20000;

function fail(code, message) {
  console.error(message);
  process.exit(code);
}

if (!inspector || !functionName) fail(2, "usage: app-page-call.mjs HOST:PORT FUNCTION [ARGS-JSON]");
if (!/^[A-Za-z_][A-Za-z0-9_]*$/.test(functionName)) fail(2, `not a function name: ${functionName}`);
const args = JSON.parse(argumentsJson);
if (!Array.isArray(args)) fail(2, "the arguments must be a JSON array");

const listing = await fetch(`http://${inspector}/`).then((r) => r.text()).catch(() => "");
const target = listing.match(/\/socket\/\d+\/\d+\/WebPage/);
if (!target) fail(2, `no inspectable page at ${inspector}`);

// The inspector's evaluation gives no promise's outcome: the call leaves its answer in a
// global of the page, which later evaluations read.
const slot = "__appPageCallAnswer";
const startCall =
  `(() => { window.${slot} = undefined; const f = window[${JSON.stringify(functionName)}];` +
  ` if (typeof f !== "function") { window.${slot} = JSON.stringify({status: "missing"}); return 0; }` +
  ` Promise.resolve().then(() => f(...${JSON.stringify(args)})).then(` +
  `r => { window.${slot} = JSON.stringify(r === undefined ? null : r); },` +
  ` e => { window.${slot} = JSON.stringify({status: "threw", error: String(e)}); }); return 0; })()`;
const readAnswer = `window.${slot} === undefined ? "" : window.${slot}`;

const socket = new WebSocket(`ws://${inspector}${target[0]}`);
const timer = setTimeout(() => fail(1, `no answer to ${functionName} within ${timeoutMs} ms`), timeoutMs);
let nextId = 1;
let pageTarget = null;
const send = (message) => socket.send(JSON.stringify(message));
const evaluate = (id, expression) =>
  send({
    id: nextId++,
    method: "Target.sendMessageToTarget",
    params: {
      targetId: pageTarget,
      message: JSON.stringify({ id, method: "Runtime.evaluate", params: { expression, returnByValue: true } }),
    },
  });

socket.onerror = () => fail(2, `cannot connect to ${inspector}`);
socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  // The page lives in a target of its own, which the inspector announces first.
  if (message.method === "Target.targetCreated" && message.params.targetInfo.type === "page") {
    pageTarget = message.params.targetInfo.targetId;
    evaluate(1, startCall);
    return;
  }
  if (message.method !== "Target.dispatchMessageFromTarget") return;
  const reply = JSON.parse(message.params.message);
  const result = reply.result ?? {};
  if (reply.error || result.wasThrown) fail(1, `${functionName} threw: ${JSON.stringify(reply.error ?? result.result)}`);
  if (reply.id === 1 || (reply.id === 2 && result.result?.value === "")) {
    setTimeout(() => evaluate(2, readAnswer), 50);
    return;
  }
  clearTimeout(timer);
  const response = JSON.parse(result.result.value);
  console.log(JSON.stringify(response));
  socket.close();
  process.exit(response?.status === "ok" ? 0 : 1);
};

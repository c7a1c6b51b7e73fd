// Stand-in page until the real one is built: shows the name, the version and the events.
const root = document.getElementById("root");
const call = (cmd, args = {}) =>
  window.webkit.messageHandlers.qo.postMessage({ cmd, args });
const line = (text) => {
  const p = document.createElement("p");
  p.textContent = text;
  root.querySelector(".log").prepend(p);
};
root.innerHTML =
  '<header><h1>Korvatix Ridi</h1><span class="version"></span></header>' +
  '<main><p>The page is being built.</p><div class="log"></div></main>';
call("plugin:app|version").then((r) => {
  if (r.ok) root.querySelector(".version").textContent = r.value;
});
window.addEventListener("qo-event", (e) => line(e.detail.event));

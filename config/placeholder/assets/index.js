// Stand-in page until the real one is built: shows the name, the version and the events.
const root = document.getElementById("root");
const handlers = window.webkit?.messageHandlers ?? {};
const line = (text) => {
  const p = document.createElement("p");
  p.textContent = text;
  root.querySelector(".log").prepend(p);
};
root.innerHTML =
  '<header><h1>Korvatix Ridi</h1><span class="version"></span></header>' +
  '<main><p>The page is being built.</p><div class="log"></div></main>';
handlers.qoShell?.postMessage("version").then((v) => {
  root.querySelector(".version").textContent = JSON.parse(v);
});
window.__qoEvent = (name) => line(name);

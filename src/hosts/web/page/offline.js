// Offline by episode, the page's side: the story's loop says which episode is played and which
// of the art pack's files to store for it (this episode's from the frame on screen, then the
// next's); the page hands that to the service worker (sw.js), which fetches them in the
// background, and shows how far it has gone in a small sign in the corner, gone once both
// episodes are stored. Without a service worker (none yet on a first visit, or a browser
// without them) nothing is stored ahead.
"use strict";

function pageOffline() {
  const workers = navigator.serviceWorker;
  let asked = null, sign = null, hideAt = 0;

  function send() {
    if (asked && workers && workers.controller) workers.controller.postMessage(asked);
  }
  function show(text, label) {
    if (!sign) {
      sign = document.createElement("div");
      sign.id = "offline";
      sign.setAttribute("role", "img");
      Object.assign(sign.style, {
        position: "fixed", right: "6px", bottom: "6px", zIndex: "5", pointerEvents: "none",
        font: "11px system-ui, sans-serif", color: "#fff", background: "rgba(0, 0, 0, 0.45)",
        borderRadius: "8px", padding: "1px 6px", lineHeight: "16px",
      });
      document.body.appendChild(sign);
    }
    sign.hidden = false;
    sign.textContent = text;
    sign.setAttribute("aria-label", label);
  }
  if (workers) {
    workers.addEventListener("controllerchange", send);
    workers.addEventListener("message", (e) => {
      const m = e.data;
      if (!m || m.type !== "stocked" || !asked || m.episode !== asked.episode) return;
      const what = m.episode ? `episode ${m.episode} and the next` : "the opening and episode 1";
      clearTimeout(hideAt);
      if (m.done >= m.total) {
        show("\u2713", `Pictures of ${what} stored for offline play`);
        hideAt = setTimeout(() => { sign.hidden = true; }, 2000);
      } else {
        const share = Math.floor((100 * m.done) / Math.max(1, m.total));
        show(`\u2193 ${share}%${m.full ? " (storage full)" : ""}`,
          `Storing the pictures of ${what} for offline play: ${share}%`);
        // Told every half second while it goes: a sign left standing is gone after a while.
        hideAt = setTimeout(() => { sign.hidden = true; }, m.full ? 4000 : 10000);
      }
    });
  }
  return {
    // The episode played and its files: to the service worker now, or once there is one.
    stock(m) {
      asked = { type: "stock", episode: m.episode, ranges: m.ranges, files: m.files };
      send();
    },
  };
}

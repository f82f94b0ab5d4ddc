// A phone's link between the browser and the site's server, for the figures: a TCP relay on
// 127.0.0.1 that every connection of the browser goes through (the page's, its workers' and its
// service worker's alike, which chromium's own network emulation does not all reach), so that
// they share one link as on a phone.
//   const link = await phoneLink(serverPort, { down: 1.6e6, up: 0.75e6, rtt: 150 });
//   ... open http://127.0.0.1:${link.port}/ ...; link.cut(); link.mend(); link.close();
// Down, the link sends one piece at a time at its rate (bits a second), taking the connections
// that have bytes waiting in turn, as a cell's scheduler shares it between flows; each piece
// then takes half the round trip to arrive. A connection that closes loses what it had waiting,
// as a cancelled request stops taking the link. Up, each chunk takes half the round trip and
// its time at the up rate. A new connection's first bytes wait one round trip more (the
// handshake). A connection keeps at most WINDOW bytes waiting, as TCP's window would; past it
// the server's side is read no further. `cut()` drops every connection and refuses new ones
// until `mend()`: the phone offline.
import net from "node:net";

const PIECE = 8 * 1024; // bytes sent down at a time
const WINDOW = 64 * 1024; // bytes a connection may have waiting down

export function phoneLink(serverPort, { down = 1.6e6, up = 0.75e6, rtt = 150 } = {}) {
  const half = rtt / 2;
  const waiting = []; // connections with pieces to send down, in turn
  const open = new Set();
  let sending = false, sentDown = 0, offline = false;

  function send() {
    let c;
    while ((c = waiting.shift()) && (c.closed || !c.pieces.length)) { /* gone */ }
    if (!c) { sending = false; return; }
    sending = true;
    const piece = c.pieces.shift();
    c.queued -= piece.length;
    if (c.pieces.length) waiting.push(c); // its next piece after the others' turns
    if (c.queued < WINDOW && c.server.isPaused()) c.server.resume();
    c.flying += 1;
    setTimeout(() => {
      sentDown += piece.length;
      setTimeout(() => {
        c.flying -= 1;
        if (c.closed) return;
        c.client.write(piece);
        c.ended && c.finish();
      }, half);
      send();
    }, (piece.length * 8 * 1000) / down);
  }

  const relay = net.createServer((client) => {
    if (offline) { client.destroy(); return; }
    const server = net.connect(serverPort, "127.0.0.1");
    const c = { client, server, closed: false, ended: false, queued: 0, flying: 0, pieces: [], upAt: performance.now() + rtt };
    // Once the server's end is reached, what it sent still arrives, then the browser's end closes.
    c.finish = () => { if (!c.closed && !c.pieces.length && !c.flying) client.end(); };
    open.add(c);
    const close = () => {
      if (c.closed) return;
      c.closed = true;
      open.delete(c);
      client.destroy();
      server.destroy();
    };
    c.close = close;
    client.on("data", (data) => {
      // In order, each after the one before it.
      c.upAt = Math.max(c.upAt, performance.now()) + (data.length * 8 * 1000) / up;
      setTimeout(() => { if (!c.closed) server.write(data); }, c.upAt + half - performance.now());
    });
    server.on("data", (data) => {
      if (!c.pieces.length) waiting.push(c);
      for (let at = 0; at < data.length; at += PIECE) c.pieces.push(data.subarray(at, at + PIECE));
      c.queued += data.length;
      if (c.queued >= WINDOW) server.pause();
      if (!sending) send();
    });
    server.on("end", () => {
      c.ended = true;
      setTimeout(c.finish, half); // nothing on its way: the end itself takes half the round trip
    });
    client.on("close", close);
    client.on("error", close);
    server.on("error", close);
  });
  return new Promise((ok) => relay.listen(0, "127.0.0.1", () => ok({
    port: relay.address().port,
    sentDown: () => sentDown,
    cut() { offline = true; for (const c of [...open]) c.close(); },
    mend() { offline = false; },
    close() { offline = true; for (const c of [...open]) c.close(); relay.close(); },
  })));
}

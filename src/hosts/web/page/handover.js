// The move of the story from the page to its workers. The page starts the story itself, which
// draws the first picture sooner than a worker could start; once that picture is on the screen
// the story holds there while the workers start and set up what they need (the renderer its
// canvas and fonts, the loop its instance of the module), then moves to them. Started any
// sooner, the workers held up the first picture: the browser starts a worker partly on the
// page's thread. Where the workers cannot take the story, it goes on on the page.
"use strict";

// A worker running one of the site's scripts, which the page holds inline (so that none is
// fetched before the first picture): its text becomes the worker's script.
function workerOf(id) {
  const script = document.getElementById(id);
  const url = script.src || URL.createObjectURL(new Blob([script.textContent], { type: "text/javascript" }));
  return new Worker(url, { name: id });
}

// `later`: the renderer's canvas, under the page's own (`canvas`, drawn through `own`).
// `story`: { loop(m) the page's loop, renderer(m) the page's renderer, module, font, setPx,
// deviceSize(), fromLoop(m), fromRenderer(m), stays(), moved(post) }.
function pageHandOver(canvas, own, later, story) {
  // Whether the story can move is known at once: the renderer's canvas goes to its worker.
  let offscreen = null;
  try { offscreen = later.transferControlToOffscreen(); } catch (e) { later.remove(); }
  const possible = !!(story.module && offscreen && window.Worker && window.MessageChannel);

  function start() {
    let renderer = null, loop = null, moved = false;
    const stay = () => { // the story goes on here
      if (moved) return;
      moved = true;
      if (renderer) renderer.terminate();
      if (loop) loop.terminate();
      later.remove();
      story.stays();
    };
    try {
      renderer = workerOf("story-render");
      loop = workerOf("story-loop");
    } catch (e) {
      stay();
      return;
    }
    renderer.onerror = loop.onerror = stay;
    const pictures = new MessageChannel();
    renderer.postMessage({ canvas: offscreen, family: story.font, setPx: story.setPx, size: story.deviceSize(),
      base: location.href, port: pictures.port1 }, [offscreen, pictures.port1]);
    loop.postMessage({ family: story.font, setPx: story.setPx, port: pictures.port2 }, [pictures.port2]);
    loop.postMessage({ prepare: { module: story.module } });
    let waiting = 2;
    const ready = () => { if (--waiting === 0) move(); };
    renderer.onmessage = (e) => (e.data.ready ? ready() : story.fromRenderer(e.data));
    loop.onmessage = (e) => (e.data.prepared ? ready() : story.fromLoop(e.data));
    function move() {
      if (moved) return;
      const state = story.loop({ moveOut: true });
      if (!state) { stay(); return; } // the story ended here
      moved = true;
      const images = story.renderer({ handOver: true });
      renderer.postMessage({ images }, images.map(([, bitmap]) => bitmap));
      loop.postMessage({ moveIn: state }, [state.memory]);
      story.moved((m, transfer) => loop.postMessage(m, transfer || []));
    }
  }

  // The page's canvas goes once the renderer's shows the same picture.
  function swap() {
    requestAnimationFrame(() => {
      canvas.remove();
      own.width = own.height = 0; // its pixels freed at once
    });
  }

  return { possible, start, swap };
}

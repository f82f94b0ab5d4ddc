"use strict";
// The module's loader, in place of the one emscripten writes (a third of its size in the page):
// createStory(Module, compiled) instantiates the module the page compiled (boot.js), and resolves
// to Module with the module's functions (Module._story_start ...), its memory's views (HEAP32,
// HEAPU8, HEAPF32, made again as the memory grows), UTF8ToString and ccall, as emscripten's did,
// in the same order: the instance's exports are set as Module.asm before its memory is looked at
// or its constructors run.
// The site's build puts in what it takes from emscripten's loader (MODULE_IMPORTS below): the
// functions the module imports from JavaScript (its EM_JS and JS_MATH ones), the module's import
// object, and the minified names of its exports.
function createStory(Module, compiled) {
  let memory, HEAPU8, resolve, reject;
  const ready = new Promise((ok, fail) => { resolve = ok; reject = fail; });
  const decoder = new TextDecoder("utf8");
  const UTF8ToString = (at) => {
    if (!at) return "";
    let end = at;
    while (HEAPU8[end]) ++end;
    return decoder.decode(HEAPU8.subarray(at, end));
  };
  const abort = (what) => {
    what = "Aborted(" + what + ")";
    console.warn(what);
    const e = new WebAssembly.RuntimeError(what + ". Build with -s ASSERTIONS=1 for more info.");
    reject(e);
    throw e;
  };
  const views = () => {
    const b = memory.buffer;
    Module.HEAP32 = new Int32Array(b);
    Module.HEAPU8 = HEAPU8 = new Uint8Array(b);
    Module.HEAPF32 = new Float32Array(b);
  };
  const _abort = () => abort(""); // the module's abort(), as MODULE_IMPORTS names it
  // The heap grown as emscripten grows it: a fifth more at first, less on each refusal, at most
  // 96 MB past what is asked for, in whole 64 KB pages, up to 2 GB.
  const _emscripten_resize_heap = (requested) => {
    const old = HEAPU8.length, most = 2147483648;
    requested >>>= 0;
    if (requested > most) return false;
    for (let cut = 1; cut <= 4; cut *= 2) {
      const over = Math.min(old * (1 + 0.2 / cut), requested + 100663296);
      const wanted = Math.max(requested, over);
      const size = Math.min(most, wanted + (65536 - (wanted % 65536)) % 65536);
      try {
        memory.grow((size - memory.buffer.byteLength + 65535) >>> 16);
        views();
        return true;
      } catch (e) { /* refused: ask for less */ }
    }
    return false;
  };
  MODULE_IMPORTS;

  // A string argument as emscripten's ccall writes it: UTF-8 on the module's stack, a surrogate
  // pair as one character, with a NUL after it.
  const onStack = (s) => {
    const room = (s.length << 2) + 1, at = Module.stackAlloc(room), end = at + room - 1;
    let out = at;
    for (let i = 0; i < s.length; ++i) {
      let u = s.charCodeAt(i);
      if (u >= 55296 && u <= 57343) u = 65536 + ((u & 1023) << 10) | (s.charCodeAt(++i) & 1023);
      const bytes = u <= 127 ? 1 : u <= 2047 ? 2 : u <= 65535 ? 3 : 4;
      if (out + bytes > end) break;
      if (bytes === 1) HEAPU8[out++] = u;
      else {
        HEAPU8[out++] = (bytes === 2 ? 192 : bytes === 3 ? 224 : 240) | (u >> (6 * (bytes - 1)));
        for (let k = bytes - 2; k >= 0; --k) HEAPU8[out++] = 128 | ((u >> (6 * k)) & 63);
      }
    }
    HEAPU8[out] = 0;
    return at;
  };
  Module.UTF8ToString = UTF8ToString;
  // Called with the function itself, not its name as emscripten's is: the site's build mangles the
  // module's functions' names (Module._story_start ...) in the loop's script.
  Module.ccall = (call, returns, types, args) => {
    let stack = 0;
    const values = args.map((v, i) => {
      if (types[i] !== "string") return v;
      if (v === null || v === undefined || v === 0) return 0;
      if (!stack) stack = Module.stackSave();
      return onStack(v);
    });
    const result = call(...values);
    if (stack) Module.stackRestore(stack);
    return returns === "string" ? UTF8ToString(result) : returns === "boolean" ? Boolean(result) : result;
  };

  const receive = (instance) => {
    const asm = instance.exports;
    for (const [name, short] of Object.entries(EXPORTS)) Module[name] = asm[short];
    Module.asm = asm;
    memory = asm[MEMORY];
    views();
    asm[CONSTRUCTORS]();
    resolve(Module);
  };
  // An instantiation refused rejects the promise.
  WebAssembly.instantiate(compiled, IMPORTS).then(receive, reject);
  return ready;
}

# The compile options of every target in the WebAssembly build (scripts/build-web loads this
# with `cmake -C`): built for size, with the compiler's inlining left on. At -Os or -Oz this
# emscripten also turns inlining off (-fno-inline-functions), which leaves even std::min and
# string::size() as calls, each a function the browser compiles on its first run and calls
# through: with inlining, the module is 5 KB smaller gzipped and the story's start in the page
# about 4 ms shorter.
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "" FORCE)
set(CMAKE_CXX_FLAGS_MINSIZEREL "-Oz -sINLINING_LIMIT=0 -flto -fno-exceptions -fno-rtti -DNDEBUG"
    CACHE STRING "" FORCE)
set(CMAKE_EXE_LINKER_FLAGS_MINSIZEREL "-Oz -sINLINING_LIMIT=0 -flto -fno-exceptions -fno-rtti"
    CACHE STRING "" FORCE)
set(SCHOOL_STORY_BENCHMARKS OFF CACHE BOOL "" FORCE)

// Graphviz's layout and rendering run in a child process with a time limit: a graph too big or
// too odd for it (a layout that takes minutes, grows past the memory, or crashes inside the
// library) ends with a message instead of taking the tool down with it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace story {

// `text` as a DOT string: quoted, its quotes and backslashes escaped, a line break as \n.
std::string dotString(std::string_view text);

struct LayoutLimits {
  int seconds = 60;  // the child is killed past this
};

// `engine`: "dot" or "neato"; `format`: a Graphviz output format such as "svg" or "png:cairo".
// The rendered bytes, or nothing with the reason in *why.
std::optional<std::string> renderGraph(const std::string& dot, const char* engine,
                                       const char* format, const LayoutLimits& limits,
                                       std::string* why);

}  // namespace story

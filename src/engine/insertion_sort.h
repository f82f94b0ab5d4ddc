// A stable sort for the few elements a stage holds (a frame's controls, its names), for the web
// module: each std::sort or std::stable_sort brought its own introsort or merge sort with their
// helpers, about 2 KB of the module apiece; this is a loop of a few dozen bytes. Quadratic, so
// not for long lists.
#pragma once

#include <iterator>
#include <utility>

namespace story {

// Sorts [first, last) by `less`, keeping equal elements in their order, as std::stable_sort.
template <class It, class Less>
void insertionSort(It first, It last, Less less) {
  if (first == last) return;
  for (It i = std::next(first); i != last; ++i) {
    auto value = std::move(*i);
    It j = i;
    for (; j != first && less(value, *std::prev(j)); --j) *j = std::move(*std::prev(j));
    *j = std::move(value);
  }
}

template <class It>
void insertionSort(It first, It last) {
  insertionSort(first, last, [](const auto& a, const auto& b) { return a < b; });
}

}  // namespace story

// What a stored value is, in the words a warning about it uses.
#include "shell/checkpoint_store.h"

#include <cmath>

namespace story {

std::string_view StoredValue::describe() const {
  switch (kind) {
    case Kind::Missing:
      return "nothing";
    case Kind::Null:
      return "null";
    case Kind::Integer:
      return "a number";
    case Kind::OutOfRange:
      return "a whole number beyond the range of frame numbers";
    case Kind::Other:
      return "a value that is not a whole number";
  }
  return "";
}

StoredValue storedNumber(double value) {
  // 2^63 is exactly representable as a double; every double below it and at least -2^63 is a
  // value a std::int64_t can hold, so the cast below is defined.
  constexpr double kLimit = 9223372036854775808.0;
  if (!std::isfinite(value) || std::trunc(value) != value) return {StoredValue::Kind::Other, 0};
  if (value < -kLimit || value >= kLimit) return {StoredValue::Kind::OutOfRange, 0};
  return {StoredValue::Kind::Integer, static_cast<std::int64_t>(value)};
}

}  // namespace story

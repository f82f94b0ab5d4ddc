// The checkpoint store as the shell sees it: a named key-value store holding one number.
#pragma once

#include <cstdint>
#include <string_view>

namespace story {

// What a get found, so the caller can tell "nothing saved" from "something odd saved".
// A stored number is an Integer only when it is a whole number that fits in `integer`; one
// beyond its range (1e308, 2^63) is OutOfRange, told apart before anything casts it.
struct StoredValue {
  enum class Kind { Missing, Null, Integer, OutOfRange, Other };
  Kind kind = Kind::Missing;
  std::int64_t integer = 0;  // for Kind::Integer
  std::string_view describe() const;
};

// What a number read as a double is: Integer with its value when it is whole and within the
// range of std::int64_t, OutOfRange when it is whole and beyond it, Other otherwise (a
// fraction, infinity, not a number).
StoredValue storedNumber(double value);

class CheckpointStore {
 public:
  virtual ~CheckpointStore() = default;
  // Opens (creating if needed) the named store, closing any earlier handle. False: the run goes
  // on without persistence; the store has written its own warning.
  virtual bool open(std::string_view name) = 0;
  virtual StoredValue get(std::string_view key) = 0;
  // Replaces the value and forces it to storage before returning. A failure is warned about,
  // never thrown: the entry goes on with its next action.
  virtual void put(std::string_view key, std::int64_t value) = 0;
};

}  // namespace story

// What a stored value is, in the words a warning about it uses.
#include "shell/checkpoint_store.h"

namespace story {

std::string_view StoredValue::describe() const {
  switch (kind) {
    case Kind::Missing:
      return "nothing";
    case Kind::Null:
      return "null";
    case Kind::Integer:
      return "a number";
    case Kind::Other:
      return "a value that is not a whole number";
  }
  return "";
}

}  // namespace story

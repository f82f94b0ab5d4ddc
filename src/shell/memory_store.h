// A checkpoint store that lives in memory only: for runs and tests that must not touch the disk.
#pragma once

#include "shell/checkpoint_store.h"

namespace story {

class MemoryCheckpointStore final : public CheckpointStore {
 public:
  MemoryCheckpointStore() = default;
  explicit MemoryCheckpointStore(std::int64_t value) : value_{StoredValue::Kind::Integer, value} {}
  bool open(std::string_view) override { return true; }
  StoredValue get(std::string_view) override { return value_; }
  void put(std::string_view, std::int64_t value) override {
    value_ = {StoredValue::Kind::Integer, value};
  }

 private:
  StoredValue value_;
};

}  // namespace story

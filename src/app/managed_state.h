// State objects owned for the life of the program, one per type, reachable from every handler.
#pragma once

#include <any>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeindex>
#include <unordered_map>

namespace zelk {

class ManagedState {
 public:
  // A second object of the same type is a programming error.
  template <typename T>
  void manage(std::shared_ptr<T> object) {
    auto [it, inserted] = objects_.try_emplace(std::type_index(typeid(T)), std::move(object));
    if (!inserted) {
      std::fputs("state of this type is managed already\n", stderr);
      std::abort();
    }
  }

  // The object, or null when none of that type is managed.
  template <typename T>
  T* get() const {
    auto it = objects_.find(std::type_index(typeid(T)));
    return it == objects_.end() ? nullptr : std::any_cast<std::shared_ptr<T>>(it->second).get();
  }

 private:
  std::unordered_map<std::type_index, std::any> objects_;
};

}  // namespace zelk

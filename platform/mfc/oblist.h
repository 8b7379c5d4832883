// Owning lists of serialisable objects: the list deletes its elements (head to tail) when
// it is destroyed, and stores them as a count followed by each object pointer.
#pragma once

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "platform/mfc/archive.h"

namespace plat {

template <class T>
class OwningList {
 public:
  OwningList() = default;
  OwningList(const OwningList&) = delete;
  OwningList& operator=(const OwningList&) = delete;
  ~OwningList() { RemoveAll(); }

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  T* at(size_t i) const { return items_[i].get(); }
  T* front() const { return items_.empty() ? nullptr : items_.front().get(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

  T* Append(std::unique_ptr<T> item) {
    items_.push_back(std::move(item));
    return items_.back().get();
  }
  // Deletes the first element the predicate accepts; true when one was found.
  bool RemoveFirst(const std::function<bool(const T&)>& match) {
    auto it = std::find_if(items_.begin(), items_.end(), [&](const auto& p) { return match(*p); });
    if (it == items_.end()) return false;
    items_.erase(it);
    return true;
  }
  // Deletes every element from head to tail, then empties the list.
  void RemoveAll() {
    for (auto& item : items_) item.reset();
    items_.clear();
  }

  // Count, then each element as an object pointer. On loading the elements are appended;
  // an element of another class, a null or a second pointer to an object already read is
  // an archive error (the list owns each element once).
  void Serialize(Archive& ar) {
    if (ar.IsStoring()) {
      ar.WriteCount(static_cast<uint32_t>(items_.size()));
      for (const auto& item : items_) ar.WriteObject(item.get());
      return;
    }
    uint32_t count = ar.ReadCount();
    for (uint32_t i = 0; i < count; ++i) {
      Archive::LoadedObject loaded = ar.ReadObject();
      if (!loaded.isNew) ar.Fail(ArchiveException::badIndex);
      T* typed = dynamic_cast<T*>(loaded.object);
      if (typed == nullptr) {
        delete loaded.object;
        ar.Fail(ArchiveException::badClass);
      }
      items_.emplace_back(typed);
    }
  }

 private:
  std::vector<std::unique_ptr<T>> items_;
};

}  // namespace plat

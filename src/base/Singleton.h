#pragma once

namespace Quillmoran {

// One instance per manager. Not thread-safe by design: every singleton is
// first created on the main thread before any other thread starts.
template <typename T>
class Singleton {
 public:
  static T* getInstance() {
    if (instance_ == nullptr) instance_ = new T();
    return instance_;
  }
  static void kill() {
    delete instance_;
    instance_ = nullptr;
  }

 protected:
  Singleton() = default;
  virtual ~Singleton() = default;
  Singleton(const Singleton&) = delete;
  Singleton& operator=(const Singleton&) = delete;

 private:
  static inline T* instance_ = nullptr;
};

}  // namespace Quillmoran

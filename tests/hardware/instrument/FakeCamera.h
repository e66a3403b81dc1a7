#pragma once
// The camera contract lives in a layer above the instrument, and the
// instrument never looks inside a driver: it only holds it and hands it to
// the serialiser. So a test driver is any object, held through a
// CCameraBase pointer that is never dereferenced as one.
#include <atomic>
#include <memory>

class CCameraBase;

struct FakeDriver {
  explicit FakeDriver(int type) : type(type) { ++alive; }
  ~FakeDriver() { --alive; }
  int type;
  static inline std::atomic<int> alive{0};
};

inline std::shared_ptr<CCameraBase> MakeFakeDriver(int type) {
  auto driver = std::make_shared<FakeDriver>(type);
  return std::shared_ptr<CCameraBase>(driver, reinterpret_cast<CCameraBase*>(driver.get()));
}

inline FakeDriver& AsFake(CCameraBase& camera) {
  return *reinterpret_cast<FakeDriver*>(&camera);
}
inline FakeDriver* AsFake(const std::shared_ptr<CCameraBase>& camera) {
  return reinterpret_cast<FakeDriver*>(camera.get());
}

#pragma once
// This program links only the instrument layer, so it brings its own camera
// contract: a driver that counts how many of it are alive.
#include <atomic>

class CCameraBase {
 public:
  explicit CCameraBase(int type) : type(type) { ++alive; }
  virtual ~CCameraBase() { --alive; }
  int type;
  static inline std::atomic<int> alive{0};
};

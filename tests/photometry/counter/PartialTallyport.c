/* A photon-counter library that lacks most of its functions: it finds one
 * unit (handle 7) and can close it, nothing more. */
#include <stdint.h>

#define EXPORT __attribute__((visibility("default")))

EXPORT int32_t C8855MOpen(uint8_t count, int64_t* h1, int64_t* h2, int64_t* h3, int64_t* h4,
                          int64_t* h5, int64_t* h6, int64_t* h7, int64_t* h8, int64_t* h9,
                          int64_t* h10, int64_t* h11, int64_t* h12, int64_t* h13, int64_t* h14,
                          int64_t* h15, int64_t* h16) {
  int64_t* all[16] = {h1, h2, h3, h4, h5, h6, h7, h8, h9, h10, h11, h12, h13, h14, h15, h16};
  (void)count;
  for (int i = 0; i < 16; ++i) *all[i] = i == 0 ? 7 : -1;
  return 1;
}

EXPORT int32_t C8855Close(int64_t handle) {
  return handle == 7;
}

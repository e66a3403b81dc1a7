#pragma once
// A line in the driver's log, when it has one: for use inside a driver's
// members (m_pLog of CCameraBase).
#define DRIVER_LOG(level, ...)              \
  do {                                      \
    if (m_pLog) m_pLog->level(__VA_ARGS__); \
  } while (0)

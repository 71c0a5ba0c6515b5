// Constants of the sensor's transfer function, shared by both evaluations of
// the temperature steps.
#pragma once

namespace temperature {

inline constexpr double kK1 = 0.65681691920849;
inline constexpr double kK2 = 0.93200676830069;
inline constexpr double kK3 = -3630.6705475746;

}  // namespace temperature

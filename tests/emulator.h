// What runs a program of the project's that a test starts: empty for a
// program of this machine's own processor, the emulator (qemu-user) for a
// cross-built one, which the system cannot start by itself.
#pragma once

namespace test_programs {

#ifdef YKT_EMULATOR
inline constexpr char kEmulator[] = YKT_EMULATOR;
#else
inline constexpr char kEmulator[] = "";
#endif

}  // namespace test_programs

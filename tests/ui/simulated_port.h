// The simulated board on a pseudo-terminal of its own, every conversion code
// 0x0A63, for the Qt window's tests.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <utility>

#include "board_sim.h"

struct SimulatedPort {
    sim::PseudoTerminal terminal;
    std::unique_ptr<sim::SimulatedBoard> board;

    SimulatedPort() : terminal(Open()) {
        sim::BoardOptions options;
        options.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
        board = std::make_unique<sim::SimulatedBoard>(terminal.ReleaseMaster(), options);
        board->Start();
    }
    static sim::PseudoTerminal Open() {
        auto terminal = sim::PseudoTerminal::Open();
        if (!terminal) throw std::runtime_error("no pseudo-terminal");
        return std::move(*terminal);
    }
};

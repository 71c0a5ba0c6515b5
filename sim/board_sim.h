// The simulated evaluation board: serves the board's side of the serial line
// on a file descriptor (the master of a pseudo-terminal), for tests,
// benchmarks and the no-hardware run.
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "profile.h"

namespace sim {

// Turns the host's byte stream back into frame payloads: start byte, escapes,
// length and checksum. A frame with a bad checksum is dropped.
class FrameDecoder {
  public:
    // Feeds raw bytes; returns the payloads of the frames completed by them.
    std::vector<std::vector<std::uint8_t>> Feed(const std::uint8_t* data, std::size_t size);

  private:
    // implementation's state
    std::vector<std::uint8_t> body_;
    bool inFrame_ = false;
    bool escape_ = false;
};

// The two-byte Sample (low byte first) that the converter gives for a
// temperature, through the sensor's formula, for the given supply and
// reference voltages.
std::array<std::uint8_t, 2> SampleForTemperature(double celsius, double supplyVolts = 5.0,
                                                 double referenceVolts = 1.54);

// How the board behaves; the defaults are a well-behaved board.
struct BoardOptions {
    bool silent = false;  // never answers
    std::array<std::uint8_t, 2> identifyReply{0x00, 0x68};
    std::chrono::milliseconds replyDelay{0};            // wait before each reply
    std::optional<std::chrono::milliseconds> splitGap;  // send reply bytes one at a time
    std::vector<std::uint8_t> extraBytes;               // appended after each reply
    // Close the line after N replies: the next frame from the host, instead
    // of an answer, finds the board gone (the host sees a hang-up). Closing
    // right after the Nth reply would let the hang-up discard that reply
    // before the host has read it. -1: never.
    int hangUpAfterReplies = -1;
    // Stop answering after N replies: the line stays open and every later
    // frame is still read and recorded, but gets no reply (the host's reading
    // times out). -1: never.
    int muteAfterReplies = -1;
    std::optional<std::array<std::uint8_t, 2>> fixedSample;  // instead of the model
    // Followed from the board's start, instead of the room model; empty: none.
    Profile profile;
    // The standard deviation of noise added to each code, in codes; 0: none.
    double noiseCodes = 0;
};

// A pseudo-terminal pair: the board keeps the master, the program opens the
// slave by its path.
class PseudoTerminal {
  public:
    static std::optional<PseudoTerminal> Open();
    PseudoTerminal(PseudoTerminal&&) noexcept;
    PseudoTerminal& operator=(PseudoTerminal&&) noexcept;
    ~PseudoTerminal();
    int MasterFd() const { return master_; }
    int ReleaseMaster();  // hands the descriptor over
    const std::string& SlavePath() const { return slavePath_; }

  private:
    PseudoTerminal(int master, std::string slavePath);
    int master_ = -1;
    std::string slavePath_;
};

// Serves the board on a descriptor it owns. Start() serves on a thread of its
// own; Serve() serves on the caller's thread until Stop() or a hang-up.
class SimulatedBoard {
  public:
    SimulatedBoard(int fd, BoardOptions options = {});
    ~SimulatedBoard();  // stops and closes the descriptor
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    void Start();
    void Serve();
    void Stop();

    // Raw bytes received from the host, as on the wire.
    std::vector<std::uint8_t> ReceivedBytes() const;
    // Payloads of the valid frames received, in order.
    std::vector<std::vector<std::uint8_t>> ReceivedFrames() const;
    // Replies written; a reply counts before its last byte goes out, so a
    // host that has read it whole finds it counted.
    std::size_t RepliesSent() const;
    // Waits until at least `count` frames have arrived; false on timeout.
    bool WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const;
    // Waits until at least `count` replies have been written; false on timeout.
    bool WaitForReplies(std::size_t count, std::chrono::milliseconds timeout) const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace sim

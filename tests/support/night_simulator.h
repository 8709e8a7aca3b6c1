// A deterministic simulation of a board's nights, in the spirit of FoundationDB's simulation
// testing: from a seed (or a fuzzer's bytes) a sequence of steps over the strict in-memory file
// system (unsynced changes lost, links counted, Windows' locks of open files where chosen):
// nights with random policies over boards that cross blocks, the BBS's own writes between and
// during runs, restores, --keep changes, a copy of the board, a remount, and at any step one
// failing call, one failing look, or a machine that stops (everything fails from a call on,
// then the power goes, keeping any prefix of the unsynced directory operations).
//
// After every step it checks the program against a small model of the history it keeps
// itself: the live files are one whole generation; every generation the history promised (the
// one displaced last and the kept ones --keep leaves) is restorable byte for byte by the
// program's own --restore; no caller's completed write is lost; the dry run foretells what
// the next run does about an interrupted swap. A failure is given with the shortest sequence
// of steps that still fails, as a readable script.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace quill::testing {

// Where the simulation's choices come from.
class Choices {
  public:
    virtual ~Choices() = default;
    // A number from 0 to `count` - 1.
    virtual std::uint32_t below(std::uint32_t count) = 0;
};

class SeededChoices final : public Choices {
  public:
    explicit SeededChoices(std::uint64_t seed) : random_(seed) {}
    std::uint32_t below(std::uint32_t count) override {
        return count == 0 ? 0 : static_cast<std::uint32_t>(random_() % count);
    }

  private:
    std::mt19937_64 random_;
};

// A fuzzer's input as choices, two bytes a choice; 0 once it is used up.
class ByteChoices final : public Choices {
  public:
    ByteChoices(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint32_t below(std::uint32_t count) override;

  private:
    const std::uint8_t* data_;
    std::size_t size_, at_ = 0;
};

struct SimulationResult {
    bool passed = true;
    std::string failure;              // the first invariant broken, and where
    std::vector<std::string> script;  // the shortest failing sequence, a step a line
    int steps = 0;                    // steps run
};

// Runs `steps` steps drawn from `choices`. A failing sequence is shortened before it is given.
SimulationResult simulateNights(Choices& choices, int steps);

}  // namespace quill::testing

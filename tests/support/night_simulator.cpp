/*
 * Draws a board and a list of steps from the choices, plays them in a simulated world and, on
 * failure, cuts the list down before reporting it. All drawing happens before the first play, so a
 * replay takes nothing more from the choices and depends on the board and the steps it is handed.
 * Each play builds a fresh world, and the shortening relies on that to compare one candidate list
 * with another.
 */
#include "support/night_simulator.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "support/simulated_world.h"

namespace quill::testing {

using simulation::Board;
using simulation::drawBoard;
using simulation::drawStep;
using simulation::Step;
using simulation::World;

// Bytes are joined high first: 0x01 0x02 with a count of 10 gives 258 % 10 = 8. A last odd byte is
// used alone.
std::uint32_t ByteChoices::below(std::uint32_t count) {
    std::uint32_t value = 0;
    for (int i = 0; i < 2 && at_ < size_; ++i)
        value = (value << 8) | data_[at_++];
    return count == 0 ? 0 : value % count;
}

namespace {

// Runs the steps; the index of the step that broke an invariant and what broke, or -1.
std::pair<int, std::string> play(const Board& board, const std::vector<Step>& steps) {
    World world(board);
    const bool trace = std::getenv("QUILL_SIMULATION_TRACE") != nullptr;
    if (trace) std::fprintf(stderr, "--- %s\n", describe(board).c_str());
    // A halted world takes no further steps, but finish() still checks it.
    for (std::size_t i = 0; i < steps.size() && !world.halted(); ++i) {
        if (trace) std::fprintf(stderr, "step: %s\n", describe(steps[i]).c_str());
        const std::string broken = world.run(steps[i]);
        if (!broken.empty()) return {static_cast<int>(i), broken};
    }
    const std::string broken = world.finish();
    if (!broken.empty()) return {static_cast<int>(steps.size()), broken};
    return {-1, ""};
}

}  // namespace

SimulationResult simulateNights(Choices& choices, int steps) {
    const Board board = drawBoard(choices);
    std::vector<Step> drawn;
    drawn.reserve(static_cast<std::size_t>(steps));
    for (int i = 0; i < steps; ++i)
        drawn.push_back(drawStep(choices));
    SimulationResult result;
    result.steps = steps;
    auto [at, broken] = play(board, drawn);
    if (at < 0) return result;
    result.passed = false;
    // The shortest sequence that still fails: steps taken out one by one, last first, as long
    // as the run still breaks an invariant.
    drawn.resize(std::min<std::size_t>(drawn.size(), static_cast<std::size_t>(at) + 1));
    // Passes repeat until one removes nothing, since losing one step can make another removable.
    for (bool shorter = true; shorter;) {
        shorter = false;
        // Going down, an erased step leaves the indices still to be tried unchanged.
        for (std::size_t i = drawn.size(); i-- > 0;) {
            std::vector<Step> fewer = drawn;
            fewer.erase(fewer.begin() + static_cast<long>(i));
            const auto [fewerAt, fewerBroken] = play(board, fewer);
            if (fewerAt >= 0) {
                drawn = std::move(fewer);
                // A shorter list may break a different invariant, so the message follows the list
                // kept.
                broken = fewerBroken;
                shorter = true;
            }
        }
    }
    result.failure = broken;
    if (std::getenv("QUILL_SIMULATION_TRACE")) {
        std::fprintf(stderr, "=== the shortest failing sequence, again\n");
        (void)play(board, drawn);
    }
    result.script.push_back(describe(board));
    for (const Step& s : drawn)
        result.script.push_back(describe(s));
    result.script.push_back("then a clean night, and: " + broken);
    return result;
}

}  // namespace quill::testing

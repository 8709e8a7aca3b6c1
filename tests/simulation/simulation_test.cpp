// The simulation of nights, seed after seed: any seed that breaks an invariant is given with
// the shortest sequence of steps that still breaks it.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/night_simulator.h"

namespace quill {
namespace {

int seedsToRun() {
    const char* set = std::getenv("QUILL_SIMULATION_SEEDS");
    return set ? std::atoi(set) : 40;
}

TEST(Simulation, EverySeedKeepsEveryGenerationAndEveryWrite) {
    const int seeds = seedsToRun();
    const char* only = std::getenv("QUILL_SIMULATION_SEED");
    int steps = 0;
    for (int seed = only ? std::atoi(only) : 1; seed <= (only ? std::atoi(only) : seeds); ++seed) {
        testing::SeededChoices choices(static_cast<std::uint64_t>(seed));
        const testing::SimulationResult result = testing::simulateNights(choices, 40);
        steps += result.steps;
        if (result.passed) continue;
        std::string script;
        for (const std::string& line : result.script)
            script += "  " + line + "\n";
        ADD_FAILURE() << "seed " << seed << ": " << result.failure << "\n" << script;
    }
    std::printf("%d seeds, %d steps\n", seeds, steps);
}

}  // namespace
}  // namespace quill

// The simulation of nights with the fuzzer's input choosing every step: a board, its nights,
// restores, the BBS's writes, copies, remounts, failing calls, stops and power cuts. Any
// broken invariant aborts, after the shortest failing sequence is printed.

#include <cstdio>
#include <cstdlib>

#include "support/night_simulator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    quill::testing::ByteChoices choices(data, size);
    const auto result = quill::testing::simulateNights(choices, 12);
    if (result.passed) return 0;
    std::fprintf(stderr, "%s\n", result.failure.c_str());
    for (const std::string& line : result.script)
        std::fprintf(stderr, "  %s\n", line.c_str());
    std::abort();
}

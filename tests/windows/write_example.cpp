// Writes the documented example for the Windows suite, which has no C++ of its own on the
// Linux side: DIR gets the five users' inputs, DIR/expected every file the typical run must
// leave behind. With a second argument, the display-file directory named in CONFIG.RA.
//
//   write_example DIR [DISPLAY-DIRECTORY]

#include <filesystem>
#include <fstream>
#include <iostream>

#include "support/typical_run.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::cerr << "usage: write_example DIR [DISPLAY-DIRECTORY]\n";
        return 2;
    }
    namespace fs = std::filesystem;
    const fs::path dir = argv[1];
    const std::string display = argc > 2 ? argv[2] : "";
    const auto base = quill::testing::makeUserBase(quill::testing::exampleUsers());
    fs::create_directories(dir / "expected");
    auto write = [](const fs::path& path, const std::string& bytes) {
        std::ofstream(path, std::ios::binary) << bytes;
    };
    write(dir / "USERS.BBS", base.users);
    write(dir / "LASTREAD.BBS", base.lastRead);
    write(dir / "COMBINED.BBS", base.combined);
    write(dir / "CONFIG.RA", quill::testing::makeConfig(display));
    for (const auto& [name, bytes] : quill::testing::typicalRunFiles()) {
        write(dir / "expected" / name, bytes);
    }
    std::cout << "policy:";
    for (const auto& word : quill::testing::kTypicalPolicy)
        std::cout << " " << word;
    std::cout << "\n";
    return 0;
}

// A shared board's root run: it becomes the owner first, leaves nothing of root's, and keeps the
// board's history whole night after night.

#include "e2e/shared_board.h"

namespace quill::shared_tests {
namespace {

// Root becomes the owner right after looking at USERS.BBS, before it opens any other file of
// the board, and leaves nothing of root's there; the owner's own later runs go on.
TEST_F(SharedBoard, ARootRunBecomesTheOwnerBeforeItOpensAFileOfTheBoard) {
    const fs::path trace = root_ / "trace";
    for (int night = 1; night <= 3; ++night) {
        const Outcome o = night < 3 ? run(night, kPolicy)
                                    : runProgram(dir_,
                                                 {"strace", "-qq", "-y", "-o", trace.string(), "-e",
                                                  "trace=setresuid,openat,open", QUILLMETER_BINARY,
                                                  "Ram3", "Del32767", "Log"},
                                                 root_);
        ASSERT_EQ(o.status, 0) << night << o.err;
        noEntryOfRoot("night " + std::to_string(night));
        aDay(night);
    }
    ASSERT_TRUE(fs::exists(dir_ / "QUILLM.HIS" / "19901102" / "QUILLM.GEN"));
    std::ifstream lines(trace);
    bool switched = false;
    int boardOpens = 0;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("setresuid(64101, 64101, 64101)", 0) == 0) switched = true;
        // A file of the board is opened by a relative name, from the current directory or
        // through a descriptor of one of the board's folders (strace -y names its path); the
        // board's directory itself is opened as ".".
        if (line.rfind("openat(", 0) != 0 || line.find(", \".\"") != std::string::npos) continue;
        const std::string folder = line.substr(7, line.find(", \"") - 7);
        const bool board = folder.rfind("AT_FDCWD", 0) == 0
                               ? line.find(", \"/") == std::string::npos
                               : folder.find("<" + dir_.string()) != std::string::npos;
        if (board && !switched) ADD_FAILURE() << "opened as root: " << line;
        boardOpens += board && switched;
    }
    EXPECT_TRUE(switched);
    EXPECT_GT(boardOpens, 10);
}

// A crafted journal whose folder holds escape sequences: they never reach the terminal.
TEST_F(SharedBoard, EscapeBytesFromTheDiskReachNoTerminal) {
    ASSERT_EQ(run(1, kPolicy).status, 0);
    GenerationRecord journal;
    journal.state = GenerationRecord::State::kSwapUnderWay;
    journal.swapDate = "1990-11-02";
    journal.mode = SwapMode::kRestore;
    journal.from = "19901101\x1b]2;owned\x07\x1b[2J";
    // The board's six files as they are, so that the recovery looks on to the kept folder.
    auto host = makeHostFileSystem();
    auto identity = [&](const char* name) {
        FileInfo info;
        EXPECT_TRUE(host->lookUp((dir_ / name).string(), info).ok()) << name;
        auto opened = host->openForReading((dir_ / name).string(), FinalLink::kRefuse);
        std::uint64_t digest = 0;
        EXPECT_TRUE(opened.file && opened.file->readToEnd(digest).ok()) << name;
        return FileIdentity::of(info, digest);
    };
    // Before a kept generation's swap the .BAK names are free; its folder's files are
    // nowhere, and the recovery names the first of them.
    for (std::size_t i = 0; i < 3; ++i) {
        journal.lives[i] = identity(kRecordFiles[i].live);
        journal.backups[i] = identity(kRecordFiles[i].backup);
        fs::remove(dir_ / kRecordFiles[i].backup);
    }
    writeFile(dir_ / "QUILLM.GEN", formatGenerationRecord(journal));
    share(dir_ / "QUILLM.GEN", 0660);
    ASSERT_TRUE(parseGenerationRecord(readFile((dir_ / "QUILLM.GEN").string())));
    for (const std::vector<std::string>& mode :
         {std::vector<std::string>{"--dry-run", "Ram3"}, kPolicy}) {
        const Outcome o = run(2, mode);
        EXPECT_NE(o.status, 0) << mode[0];
        EXPECT_NE((o.out + o.err).find("19901101?]2;owned??[2J"), std::string::npos)
            << mode[0] << o.out << o.err;
        EXPECT_EQ((o.out + o.err).find('\x1b'), std::string::npos) << mode[0] << o.err;
    }
}

// Dates no folder can have are refused as typed, before anything is opened.
TEST_F(SharedBoard, ImpossibleDatesAreRefusedBeforeAnythingIsOpened) {
    for (const char* typed : {"--restore=2027-02-31", "--restore=99999999"}) {
        const Outcome o = run(1, {typed});
        EXPECT_EQ(o.status, 1) << typed;
        EXPECT_EQ(o.err, std::string("\nUnable to start: ") + typed +
                             " names no date; give a date such as 2027-01-05 or a folder of "
                             "QUILLM.HIS such as 20270105.2\n");
    }
}

// A board whose every name went to lower case (moved under a DOS emulator) keeps its history:
// a date is restored from it and its old folders are pruned.
TEST_F(SharedBoard, ABoardWhoseNamesWentToLowerCaseKeepsItsHistory) {
    std::vector<UserBaseImage> before;
    for (int night = 1; night <= 3; ++night) {
        before.push_back(live());
        ASSERT_EQ(run(night, kPolicy).status, 0);
        aDay(night);
    }
    std::vector<fs::path> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir_))
        paths.push_back(e.path());
    // Deepest first, so a folder is renamed after what is in it.
    for (auto it = paths.rbegin(); it != paths.rend(); ++it) {
        std::string lower = it->filename().string();
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        if (lower != it->filename().string()) fs::rename(*it, it->parent_path() / lower);
    }
    ASSERT_TRUE(fs::exists(dir_ / "quillm.his" / "19901101" / "users.bbs"));
    const Outcome restored = run(4, {"--restore=1990-11-01"});
    EXPECT_EQ(restored.status, 0) << restored.err;
    EXPECT_EQ(readFile((dir_ / "users.bbs").string()), before[0].users);
    const Outcome pruned = run(5, {"Ram3", "--keep=0"});
    EXPECT_EQ(pruned.status, 0) << pruned.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "quillm.his"))
        left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{}) << "every kept folder is removed";
}

// An immutable folder among the oldest, night after night with --keep=2: it is said each
// night, and the others beyond the two newest go, so QUILLM.HIS does not grow.
TEST_F(SharedBoard, AnImmutableFolderStopsNoOtherPrune) {
    for (int night = 1; night <= 4; ++night) {
        ASSERT_EQ(run(night, {"Ram3", "--keep=9"}).status, 0);
        aDay(night);
    }
    const fs::path stuck = dir_ / "QUILLM.HIS" / "19901101";
    if (std::system(("chattr +i '" + stuck.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this file system keeps no immutable attribute";
    std::vector<std::string> errors;
    for (int night = 5; night <= 7; ++night) {
        const Outcome o = run(night, {"Ram3", "--keep=2"});
        errors.push_back(o.err);
        EXPECT_EQ(o.status, 0) << night;
        aDay(night);
    }
    EXPECT_EQ(std::system(("chattr -i '" + stuck.string() + "'").c_str()), 0);
    for (const std::string& err : errors)
        EXPECT_EQ(err, "\nUnable to remove QUILLM.HIS\\19901101: Operation not permitted\n");
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir_ / "QUILLM.HIS"))
        left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"19901101", "19901105", "19901106"}));
}

// A prune killed at each of its unlinks in turn, then a night: the folder being removed is
// gone, the newest --keep stay whole, and no damaged folder is left for ever.
TEST_F(SharedBoard, APruneKilledAtAnyUnlinkIsFinishedByTheNextNight) {
#ifdef QUILL_SANITIZED
    GTEST_SKIP() << "the sanitizer runtime's own system calls would multiply the kill points";
#endif
    auto setUp = [&] {
        fs::remove_all(dir_ / "QUILLM.HIS");
        for (const char* name : {"USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK", "QUILLM.GEN"})
            fs::remove(dir_ / name);
        for (int night = 1; night <= 3; ++night) {
            ASSERT_EQ(run(night, {"Ram3"}).status, 0);
            aDay(night);
        }
    };
    setUp();
    const fs::path trace = root_ / "trace";
    ASSERT_EQ(run(4, {"Ram3", "--keep=1"}, {},
                  {"strace", "-qq", "-o", trace.string(), "-e", "trace=unlinkat"})
                  .status,
              0);
    int unlinks = 0;
    std::ifstream lines(trace);
    for (std::string line; std::getline(lines, line);)
        unlinks += line.rfind("unlinkat(", 0) == 0;
    ASSERT_GE(unlinks, 5);
    int killed = 0;
    for (int n = 1; n <= unlinks; ++n) {
        const std::string label = "killed at unlink #" + std::to_string(n);
        setUp();
        const UserBaseImage current = live();
        (void)run(4, {"Ram3", "--keep=1"}, {},
                  {"strace", "-qq", "-o", trace.string(), "-e", "trace=unlinkat", "-e",
                   "inject=unlinkat:signal=SIGKILL:when=" + std::to_string(n)});
        killed += readFile(trace.string()).find("+++ killed by SIGKILL") != std::string::npos;
        const Outcome next = run(5, {"Ram3", "--keep=1"});
        EXPECT_EQ(next.status, 0) << label << next.err;
        EXPECT_FALSE(fs::exists(dir_ / "QUILLM.HIS" / "PRUNING")) << label;
        EXPECT_TRUE(generationFound(snapshot(dir_), current)) << label;
        std::vector<std::string> left;
        for (const auto& e : fs::directory_iterator(dir_ / "QUILLM.HIS"))
            left.push_back(e.path().filename().string());
        EXPECT_EQ(left.size(), 1u) << label;
    }
    EXPECT_EQ(killed, unlinks);
}

}  // namespace
}  // namespace quill::shared_tests

// The run after a stop, and the BBS writing during a run: a journal undone, finished, recorded or
// refused; a caller's write never thrown away.

#include "support/run_fixture.h"

namespace quill::run_tests {
namespace {

// A run cut short after `renames` of its swap's renames (the machine stopped: nothing more
// reached the disk), then what the dry run and the next run make of the journal it left, with
// the files as a sysop or the BBS may have changed them in between.
// Invariant 2: a swap a stop cut short is settled before anything else, or the run stops.
TEST_F(RunTest, TheNextRunUndoesFinishesRecordsOrRefusesAsTheJournalSays) {
    const std::vector<std::string_view> policy = {"Ram3", "Llow10", "Lnor20", "Lvip50"};
    struct Case {
        const char* label;
        bool restore;  // the run cut short was a --restore, after a completed night
        int renames;
        std::function<void(MemoryFileSystem&)> between;
        bool nextIsRestore;
        const char* dryOut;  // the dry run's first line after the banner, on standard output
        const char* dryErr;
        int status;
        const char* err;
        // The generations under the .BBS and the .BAK names afterwards: "old" (the user base
        // the test begins with) or "renewed" (the policy applied to it); a refusal leaves the
        // files as the cut left them.
        const char* live;
        const char* backup;
    };
    auto untouched = [](MemoryFileSystem&) {};
    auto writeTo = [](const char* name) {
        return [name](MemoryFileSystem& fs) {
            auto out = fs.openForWriting(name, OutputMode::kBinary);
            ASSERT_TRUE(out.file && out.file->write("!").ok() && out.file->close().ok());
        };
    };
    const char* const kUndone =
        "\nAn earlier swap did not complete; every rename it made was undone: USERS.BBS, "
        "LASTREAD.BBS and COMBINED.BBS are as they were before it\n";
    const char* const kFinished =
        "\nAn earlier --restore did not complete; it was finished: USERS.BBS, LASTREAD.BBS and "
        "COMBINED.BBS hold the generation it restored\n";
    const char* const kUndoes =
        "\nUnable to preview: an earlier swap did not complete; the next run undoes it first\n";
    const char* const kFinishes =
        "\nUnable to preview: an earlier --restore did not complete; the next run finishes it "
        "first\n";
    const char* const kStops =
        "\nUnable to preview: an earlier swap did not complete and the next run stops with "
        "status 255: ";
    const std::string writtenNightly =
        "an earlier swap did not complete and USERS.BBS was written to since; undoing the swap "
        "would throw that write away; see RECOVERING FROM AN INTERRUPTED SWAP in the manual\n";
    const std::string writtenRestore =
        "an earlier --restore did not complete and USERS.BBS was written to since; see "
        "RECOVERING FROM AN INTERRUPTED SWAP in the manual\n";
    const std::string moved =
        "an earlier swap did not complete and USERS.BAK is not where it left it; see "
        "RECOVERING FROM AN INTERRUPTED SWAP in the manual\n";
    const std::string stopsWritten = kStops + writtenNightly,
                      startWritten = "\nUnable to start: " + writtenNightly;
    const std::string stopsRestore = kStops + writtenRestore,
                      startRestore = "\nUnable to start: " + writtenRestore;
    const std::string stopsMoved = kStops + moved, startMoved = "\nUnable to start: " + moved;
    const Case cases[] = {
        {"a nightly run cut at its 5th rename is undone", false, 4, untouched, false, "", kUndoes,
         kExitDone, kUndone, "renewed", "old"},
        {"a nightly run cut after its 9th rename is recorded", false, 9, untouched, false,
         "The next run first records an earlier swap that completed\n", "", kExitDone, "",
         "renewed", "renewed"},
        {"nothing is undone over a write since", false, 4, writeTo("USERS.BBS"), false, "",
         stopsWritten.c_str(), kExitSwapFailed, startWritten.c_str(), "", ""},
        {"a file moved away is named", false, 1,
         [](MemoryFileSystem& fs) {
             ASSERT_TRUE(fs.renameNoReplace("USERS.BAK", "ELSEWHERE").ok());
         },
         false, "", stopsMoved.c_str(), kExitSwapFailed, startMoved.c_str(), "", ""},
        {"a restore cut at its 6th rename is finished by the nightly run, which goes on", true, 5,
         untouched, false, "", kFinishes, kExitDone, kFinished, "renewed", "old"},
        {"a restore cut at its 6th rename is finished by --restore, which stops there", true, 5,
         untouched, true, "", kFinishes, kExitDone, kFinished, "old", "renewed"},
        {"a restore with a write since is not finished", true, 5, writeTo("USERS.BBS"), false, "",
         stopsRestore.c_str(), kExitSwapFailed, startRestore.c_str(), "", ""},
        {"a journal outlives a remount, which gives every file another device number", false, 4,
         [](MemoryFileSystem& fs) { fs.setDevice(77); }, false, "", kUndoes, kExitDone, kUndone,
         "renewed", "old"},
    };
    // Each case's board: the example user base, and for a restore a completed night before.
    UserBaseImage old, renewed;
    auto setUp = [&](const Case& c) {
        memory_ = MemoryFileSystem();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        old = base_;
        if (!c.restore) return;
        ASSERT_EQ(run(policy), kExitDone);
        renewed = liveGeneration(files());
        memory_.powerCut(0);
    };
    auto cutRun = [&](const Case& c, FileSystem* fs) {
        return c.restore ? run({"--restore"}, fs) : run(policy, fs);
    };
    for (const Case& c : cases) {
        // Where the cut run's renames begin.
        setUp(c);
        FaultyFileSystem counting(memory_);
        ASSERT_EQ(cutRun(c, &counting), kExitDone) << c.label;
        if (!c.restore) renewed = liveGeneration(files());
        const auto& calls = counting.calls();
        const long firstRename =
            std::find_if(calls.begin(), calls.end(),
                         [](const std::string& n) { return n.rfind("rename ", 0) == 0; }) -
            calls.begin();
        setUp(c);
        FaultyFileSystem faulty(memory_);
        faulty.failFrom(firstRename + c.renames, EIO);
        (void)cutRun(c, &faulty);
        memory_.powerCut(memory_.pendingOperations());
        c.between(memory_);
        const Files cut = files();

        screen_ = ScreenConsole();
        std::vector<std::string_view> dry = {"--dry-run"};
        if (c.nextIsRestore) dry.push_back("--restore");
        dry.insert(dry.end(), policy.begin(), policy.end());
        (void)run(dry);
        const std::string banner =
            "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n";
        EXPECT_EQ(screen_.out().substr(banner.size(), std::string(c.dryOut).size()), c.dryOut)
            << c.label;
        EXPECT_EQ(screen_.err(), c.dryErr) << c.label;
        EXPECT_EQ(files(), cut) << c.label << ": the dry run changed a file";

        screen_ = ScreenConsole();
        EXPECT_EQ(c.nextIsRestore ? run({"--restore"}) : run(policy), c.status) << c.label;
        EXPECT_EQ(screen_.err(), c.err) << c.label;
        if (c.status == kExitSwapFailed) {
            EXPECT_EQ(files(), cut) << c.label << ": a refusal changed a file";
            continue;
        }
        auto named = [&](const UserBaseImage& g) {
            return sameGeneration(g, old)       ? "old"
                   : sameGeneration(g, renewed) ? "renewed"
                                                : "mixed";
        };
        const Files after = files();
        auto get = [&after](const char* name) {
            return after.count(name) ? after.at(name) : std::string();
        };
        EXPECT_STREQ(named(liveGeneration(after)), c.live) << c.label;
        EXPECT_STREQ(named({get("USERS.BAK"), get("LASTREAD.BAK"), get("COMBINED.BAK")}), c.backup)
            << c.label;
    }
}

// A nightly swap undone by the next run, whose journal cannot then be removed: the journal
// stays, and so do the .BAK files it names, so that the run after finds the swap undone and
// nothing missing. Removing the unapplied rewrite all the same would leave a journal naming files
// that are gone, and every later night would stop with 255.
TEST_F(RunTest, AnUndoneSwapsJournalThatCannotBeRemovedKeepsWhatItNames) {
    const std::vector<std::string_view> policy = {"Ram3", "Llow10", "Lnor20", "Lvip50"};
    // The undoing run is the next night, or a --restore, which stops after the undo.
    for (const bool restore : {false, true}) {
        SCOPED_TRACE(restore ? "undone by --restore" : "undone by the next night");
        const std::vector<std::string_view> undoer =
            restore ? std::vector<std::string_view>{"--restore"} : policy;
        memory_ = MemoryFileSystem();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        FaultyFileSystem counting(memory_);
        const MemoryFileSystem start = memory_.clone();
        ASSERT_EQ(run(policy, &counting), kExitDone);
        const auto& calls = counting.calls();
        const long firstRename =
            std::find_if(calls.begin(), calls.end(),
                         [](const std::string& n) { return n.rfind("rename ", 0) == 0; }) -
            calls.begin();
        memory_ = start.clone();
        FaultyFileSystem cut(memory_);
        cut.failFrom(firstRename + 4, EIO);
        (void)run(policy, &cut);
        memory_.powerCut(memory_.pendingOperations());
        ASSERT_TRUE(memory_.exists("QUILLM.GEN") && memory_.exists("MAINT.TMP"));

        // Where the undoing run removes the journal.
        MemoryFileSystem board = memory_.clone();
        FaultyFileSystem undoing(board);
        (void)run(undoer, &undoing);
        const auto& undone = undoing.calls();
        const long removal =
            std::find(undone.begin(), undone.end(), "remove QUILLM.GEN") - undone.begin();
        ASSERT_LT(removal, static_cast<long>(undone.size()));

        screen_ = ScreenConsole();
        FaultyFileSystem failing(memory_);
        failing.failCall(removal, EIO);
        EXPECT_NE(run(undoer, &failing), kExitDone);
        EXPECT_NE(
            screen_.err().find("Unable to remove QUILLM.GEN: Input/output error; the swap was "
                               "undone and the next run records it"),
            std::string::npos)
            << screen_.err();
        for (const char* name : {"QUILLM.GEN", "USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK"})
            EXPECT_TRUE(memory_.exists(name)) << name;

        screen_ = ScreenConsole();
        EXPECT_EQ(run(policy), kExitDone) << screen_.err();
    }
}

// Another program writes to a live file during the run, keeping its size, on a file system
// whose times have whole seconds: only the file's bytes tell. Nothing is swapped.
// Invariant 6: a .BBS file changed since it was opened is not swapped away.
TEST_F(RunTest, AWriteThatKeepsTheSizeAndTheSecondIsSeenByTheBytes) {
    // As the pass ends and its outputs are made durable, and at the last sync before the
    // journal: the check comes after every sync.
    for (const char* moment : {"sync USERS.BAK", "syncfile COMBINED.BBS"}) {
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"}) {
            auto setUp = [this] {
                memory_ = MemoryFileSystem();
                memory_.setTimeStep(1'000'000'000);
                screen_ = ScreenConsole();
                addUserBase(exampleUsers());
            };
            setUp();
            FaultyFileSystem counting(memory_);
            ASSERT_EQ(run({"Ram3"}, &counting), kExitDone);
            const auto& calls = counting.calls();
            const long at = std::find(calls.begin(), calls.end(), moment) - calls.begin();
            ASSERT_LT(at, counting.callCount()) << moment;
            setUp();
            const FileInfo before = memory_.infoOf(name);
            FaultyFileSystem faulty(memory_);
            faulty.beforeCall(at, [&] { memory_.writeAt(name, 20, "!"); });
            EXPECT_EQ(run({"Ram3"}, &faulty), kExitNotSwapped) << name << " at " << moment;
            EXPECT_EQ(screen_.err(), std::string("\nUnable to swap: ") + name +
                                         " was changed by another program during the run; "
                                         "nothing was swapped\n");
            EXPECT_EQ(memory_.infoOf(name).modified, before.modified) << "the time shows no change";
            EXPECT_EQ(memory_.contents(name)->at(20), '!') << name;
        }
    }
}

// The BBS takes no lock: a caller who opened a live file just before its rename writes into it
// after, in the window of the renames. Written to only there, the file the swap took away
// holds the write: the swap is taken back, so the write is in the live file again. Written to
// where the swap put the new file, the write stays there and the run goes on. Both: neither
// may be thrown away, and the journal is kept for the sysop.
// Invariant 6, in the renames' own window.
TEST_F(RunTest, AWriteInTheSwapsWindowIsKept) {
    const std::vector<std::string_view> policy = {"Ram3", "Llow10", "Lnor20"};
    struct Case {
        const char* label;
        std::vector<std::pair<const char*, const char*>> writes;  // before call, into name
        int status;
        const char* err;
    };
    const Case cases[] = {
        {"into the file taken away",
         {{"rename MAINT.TMP USERS.BAK", "MAINT.TMP"}},
         kExitNotSwapped,
         "\nUSERS.BBS was changed by another program during the swap; the swap was undone and "
         "nothing was swapped\n"},
        {"into the file put in place",
         {{"rename LASTREAD.BBS MAINT.TMP", "USERS.BBS"}},
         kExitDone,
         ""},
        {"into both",
         {{"rename MAINT.TMP USERS.BAK", "MAINT.TMP"},
          {"rename LASTREAD.BBS MAINT.TMP", "USERS.BBS"}},
         kExitSwapFailed,
         "\nUSERS.BBS and USERS.BAK were both written to during the swap; the journal is kept: "
         "see RECOVERING FROM AN INTERRUPTED SWAP in the manual\n"},
    };
    for (const bool wholeSeconds : {false, true}) {
        for (const Case& c : cases) {
            const std::string label =
                std::string(c.label) + (wholeSeconds ? ", whole seconds" : "");
            auto setUp = [&] {
                memory_ = MemoryFileSystem();
                if (wholeSeconds) memory_.setTimeStep(1'000'000'000);
                screen_ = ScreenConsole();
                addUserBase(exampleUsers());
            };
            setUp();
            FaultyFileSystem counting(memory_);
            ASSERT_EQ(run(policy, &counting), kExitDone);
            const auto calls = counting.calls();
            setUp();
            FaultyFileSystem faulty(memory_);
            for (const auto& [call, name] : c.writes) {
                const long at = std::find(calls.begin(), calls.end(), call) - calls.begin();
                ASSERT_LT(at, counting.callCount()) << call;
                const std::string into = name;
                faulty.beforeCall(at, [this, into] { memory_.writeAt(into, 20, "!"); });
            }
            EXPECT_EQ(run(policy, &faulty), c.status) << label;
            EXPECT_EQ(screen_.err(), c.err) << label;
            // The caller's write is in the live file, or for both kept where the journal says.
            if (c.status != kExitSwapFailed) {
                EXPECT_EQ(memory_.contents("USERS.BBS")->at(20), '!') << label;
            } else {
                EXPECT_EQ(memory_.contents("USERS.BAK")->at(20), '!') << label;
                EXPECT_EQ(memory_.contents("USERS.BBS")->at(20), '!') << label;
                EXPECT_EQ(parseGenerationRecord(*memory_.contents("QUILLM.GEN"))->state,
                          GenerationRecord::State::kSwapUnderWay)
                    << label;
            }
            if (c.status == kExitNotSwapped) {
                EXPECT_FALSE(memory_.exists("USERS.BAK")) << label << ": the rewrite goes";
                EXPECT_FALSE(memory_.exists("QUILLM.AS$")) << label;
                EXPECT_EQ(memory_.contents("LASTREAD.BBS"), base_.lastRead) << label;
            }
        }
    }
}

// A board copied with cp -a, or brought back from a backup, has new inodes and times, but its
// .BAK files hold the same bytes: --restore takes them.
TEST_F(RunTest, ACopiedBoardIsStillRestorable) {
    addUserBase(exampleUsers());
    ASSERT_EQ(run({"Ram3", "Del30"}), kExitDone);
    const Files night = files();
    MemoryFileSystem copy;
    for (const auto& [name, bytes] : night)
        copy.addFile(name, bytes);
    EXPECT_EQ(run({"--restore"}, &copy), kExitDone) << screen_.err();
    EXPECT_EQ(copy.contents("USERS.BBS"), base_.users);
    EXPECT_EQ(copy.contents("USERS.BAK"), night.at("USERS.BBS"));
    // A byte changed in a .BAK file is still found, times or no times.
    MemoryFileSystem changed;
    for (const auto& [name, bytes] : night)
        changed.addFile(name, bytes);
    changed.writeAt("LASTREAD.BAK", 7, "?");
    screen_ = ScreenConsole();
    EXPECT_EQ(run({"--restore"}, &changed), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to restore: LASTREAD.BAK has changed since the run that left it\n");
}

}  // namespace
}  // namespace quill::run_tests

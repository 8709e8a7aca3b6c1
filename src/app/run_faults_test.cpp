// The walks: every call of a run failing in turn, the machine stopping at each, and the power
// going at each with any prefix of what was not synced, or all of it but one or two operations.

#include <set>

#include "support/run_fixture.h"

namespace quill::run_tests {
namespace {

// Fails each counted call of one whole run in turn: the user base must come out either as it
// was or wholly rewritten, never mixed, never missing a file, and the status must say which.
TEST_F(RunTest, EveryFailingCallOfARunLeavesOneWholeGeneration) {
    bool windows = false;
    auto setUp = [&] {
        memory_ = MemoryFileSystem();
        if (windows) memory_.actAsWindows();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
    };
    const std::vector<std::string_view> args = {"Ram3",   "Llow10", "Lnor20", "FnorD4",
                                                "FlowC5", "Del30",  "Kil5",   "Log"};
    setUp();
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run(args, &counting), kExitDone);
    const long calls = counting.callCount();
    const std::vector<std::string> names = counting.calls();
    ASSERT_GT(calls, 30);
    // The swap's renames, then the directory sync that makes them durable, then the record.
    const long firstRename =
        std::find_if(names.begin(), names.end(),
                     [](const std::string& n) { return n.rfind("rename ", 0) == 0; }) -
        names.begin();
    long lastRename = firstRename;
    while (names[static_cast<std::size_t>(lastRename + 1)].rfind("rename ", 0) == 0)
        ++lastRename;
    ASSERT_EQ(lastRename - firstRename, 8);
    // After the record, written beside QUILLM.GEN and renamed over it, the reports.
    const long firstPutInPlace = std::find_if(names.begin() + lastRename, names.end(),
                                              [](const std::string& n) {
                                                  return n.rfind("rename-over", 0) == 0 &&
                                                         n.find("QUILLM.GE$") == std::string::npos;
                                              }) -
                                 names.begin();
    // Then again as Windows, whose open files cannot be moved or removed.
    for (long walk = 0; walk < 2 * calls; ++walk) {
        const long i = walk % calls;
        windows = walk >= calls;
        setUp();
        FaultyFileSystem faulty(memory_);
        faulty.failCall(i, EIO);
        const int status = run(args, &faulty);
        const std::string& err = screen_.err();
        const std::string label = std::to_string(i) + " " + names[static_cast<std::size_t>(i)] +
                                  (windows ? " (as Windows)" : "");
        const auto record = memory_.contents("QUILLM.GEN");
        if (i < firstRename) {
            // Writing, syncing, and the journal before the first rename.
            EXPECT_EQ(status, kExitNotSwapped) << label;
            EXPECT_EQ(generation(), "old") << label;
            EXPECT_EQ(err.rfind("\nUnable to ", 0), 0u) << label;
            EXPECT_NE(err.find(": Input/output error\n"), std::string::npos) << label;
            EXPECT_FALSE(record) << label << ": a journal outlived its swap";
        } else if (i <= lastRename) {
            EXPECT_EQ(status, kExitSwapFailed) << label;
            EXPECT_EQ(generation(), "old") << label;
            EXPECT_EQ(err.rfind("\nUnable to rename ", 0), 0u) << label;
            EXPECT_FALSE(record) << label << ": an undone nightly swap leaves no record";
        } else if (i == lastRename + 1) {
            EXPECT_EQ(status, kExitSwapFailed) << label;
            EXPECT_EQ(generation(), "new") << label;
            EXPECT_EQ(err, "\nUnable to sync the directory: Input/output error\n") << label;
            ASSERT_TRUE(record) << label << ": the journal must stay for the next run";
            EXPECT_EQ(parseGenerationRecord(*record)->state, GenerationRecord::State::kSwapUnderWay)
                << label;
        } else if (i < firstPutInPlace) {
            // The record after a completed swap: the run still succeeded, and the journal
            // stays for the next run to record.
            EXPECT_EQ(status, kExitDone) << label;
            EXPECT_EQ(generation(), "new") << label;
            EXPECT_EQ(err,
                      "\nUnable to write QUILLM.GEN: Input/output error; the swap is done and "
                      "the next run records it\n")
                << label;
            // The journal, or where only the last sync failed the record not yet durable.
            ASSERT_TRUE(record) << label;
            if (parseGenerationRecord(*record)->state ==
                GenerationRecord::State::kPreviousGeneration)
                continue;
            screen_ = ScreenConsole();
            ASSERT_EQ(run({"--dry-run", "Ram3"}), kExitDone) << label;
            EXPECT_NE(screen_.out().find("The next run first records an earlier swap that "
                                         "completed\n"),
                      std::string::npos)
                << label;
        } else {
            // A report put in its place after the swap, or its folder synced: the user base is
            // in place, the report that could not be put there stays as it was.
            EXPECT_EQ(status, kExitDone) << label;
            EXPECT_EQ(generation(), "new") << label;
            EXPECT_TRUE(record) << label;
            if (names[static_cast<std::size_t>(i)].rfind("rename-over ", 0) == 0) {
                EXPECT_EQ(err.rfind("\nUnable to put ", 0), 0u) << label;
                EXPECT_NE(err.find(" in place: Input/output error\n"), std::string::npos) << label;
            }
            // No failed call passes in silence, though the run completed.
            EXPECT_NE(err.find("Input/output error"), std::string::npos) << label;
        }
        // No temporary is ever left behind.
        for (const char* temporary : {"QUILLM.AS$", "QUILLM.AN$", "RATIO.LO$"})
            EXPECT_FALSE(memory_.exists(temporary)) << label << " " << temporary;
        EXPECT_FALSE(memory_.exists("MAINT.TMP")) << label;
    }
    std::printf("walked %ld failing calls\n", calls);
}

// Every counted call from the n-th on fails, as when the disk goes away mid-run: then even an
// undo fails. The .BAK files of an earlier night are there, so a destroyed backup shows. After
// a clean second run one whole generation must still be found under the six names.
TEST_F(RunTest, AMachineThatStopsWorkingAtAnyCallLeavesAGenerationForTheNextRun) {
    const UserBaseImage earlier = makeUserBase({user("Long Gone", "01-01-88", 20, 1, 0)});
    bool windows = false;
    auto setUp = [&] {
        memory_ = MemoryFileSystem();
        if (windows) memory_.actAsWindows();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        memory_.addFile("USERS.BAK", earlier.users);
        memory_.addFile("LASTREAD.BAK", earlier.lastRead);
        memory_.addFile("COMBINED.BAK", earlier.combined);
    };
    const std::vector<std::string_view> args = {"Ram3", "Llow10", "Lnor20", "Del30", "Kil5", "Log"};
    setUp();
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run(args, &counting), kExitDone);
    const UserBaseImage renewed{*memory_.contents("USERS.BBS"), *memory_.contents("LASTREAD.BBS"),
                                *memory_.contents("COMBINED.BBS")};
    auto found = [this](const UserBaseImage& g) { return generationFound(files(), g); };
    std::map<std::string, int> outcomes;
    const long calls = counting.callCount();
    for (long walk = 0; walk < 2 * calls; ++walk) {
        const long i = walk % calls;
        windows = walk >= calls;  // then again as Windows
        setUp();
        const std::string label = std::to_string(i) + " " + counting.calls()[std::size_t(i)] +
                                  (windows ? " (as Windows)" : "");
        FaultyFileSystem faulty(memory_);
        faulty.failFrom(i, EIO);
        const int first = run(args, &faulty);
        EXPECT_TRUE(found(base_) || (first == kExitSwapFailed && found(renewed))) << label;
        screen_ = ScreenConsole();
        const int second = run(args);
        EXPECT_TRUE(found(base_) || found(renewed)) << label;
        if (second == kExitDone) {
            EXPECT_EQ(memory_.contents("USERS.BBS"), renewed.users) << label;
            EXPECT_EQ(memory_.contents("COMBINED.BBS"), renewed.combined) << label;
        }
        ++outcomes[std::to_string(first) + " then " + std::to_string(second)];
    }
    std::printf("walked %ld calls failing from there on, twice:", calls);
    for (const auto& [outcome, times] : outcomes)
        std::printf(" %d x %s;", times, outcome.c_str());
    std::printf("\n");
}

// The machine loses its power at each counted call of a run in turn: whatever was not yet
// synced is gone, and of the directory operations since the last sync any prefix survives.
// Walked: a first nightly run (with .BAK files no generation record vouches for), a nightly run
// after a completed night (its .BAK files recorded, so they move into QUILLM.HIS), a restore of the
// .BAK files and a restore of a kept date. After every cut each generation that was kept is
// still there; the next night's run leaves whole live files (USERS.BBS of one generation never
// beside a companion of another, even of the same number of users) and still keeps them all;
// a restore whose journal survived is finished, never undone; and before that run a dry run
// says what it will do first. On file systems that act as POSIX, as Windows and as the
// link-and-unlink fallback.
// Invariants 7 and 8: the journal before the first rename, the record once the renames are durable.
TEST_F(RunTest, APowerCutAtAnyCallLeavesTheLiveFilesOfOneGeneration) {
    const std::vector<std::string_view> deleting = {"Ram3", "Llow10", "Lnor20", "Del30", "Kil5"};
    const std::vector<std::string_view> keeping = {"Ram3", "Llow10", "Lnor20", "Lvip50"};
    const UserBaseImage earlier = makeUserBase({user("Long Gone", "01-01-88", 20, 1, 0)});
    enum class Kind { kFirstNight, kNextNight, kRestore, kRestoreKept };
    struct Walk {
        const char* label;
        Kind kind;
        std::vector<std::string_view> policy;  // of the walked run, or of the nights before
    };
    enum class Host { kPosix, kWindows, kLinking };
    for (Host host : {Host::kPosix, Host::kWindows, Host::kLinking}) {
        const char* hostName = host == Host::kPosix     ? "posix"
                               : host == Host::kWindows ? "windows"
                                                        : "link fallback";
        for (const Walk& walk : {Walk{"first nightly run", Kind::kFirstNight, deleting},
                                 Walk{"next nightly run", Kind::kNextNight, keeping},
                                 Walk{"restore", Kind::kRestore, keeping},
                                 Walk{"restore of a kept date", Kind::kRestoreKept, keeping}}) {
            // The generations there are as the walked run begins; a restore brings back the
            // first, whose .BAK files the .BAK names then hold.
            std::vector<UserBaseImage> generations;
            auto night = [&] {
                // A completed night, then a day of the BBS's own changes to every live file.
                EXPECT_EQ(run(walk.policy), kExitDone) << screen_.err();
                UserBaseImage live = liveGeneration(files());
                for (std::string* file : {&live.users, &live.lastRead, &live.combined})
                    for (std::size_t at = 20 + generations.size(); at < file->size(); at += 25)
                        (*file)[at] = static_cast<char>((*file)[at] ^ 0x5A);
                testing::putLiveFiles(memory_, live);
                generations.push_back(live);
            };
            auto setUp = [&] {
                memory_ = MemoryFileSystem();
                if (host == Host::kWindows) memory_.actAsWindows();
                if (host == Host::kLinking) memory_.renameByLinking();
                screen_ = ScreenConsole();
                addUserBase(exampleUsers());
                memory_.addFile("USERS.BAK", earlier.users);
                memory_.addFile("LASTREAD.BAK", earlier.lastRead);
                memory_.addFile("COMBINED.BAK", earlier.combined);
                generations = {base_};
                if (walk.kind != Kind::kFirstNight) night();
                if (walk.kind == Kind::kRestoreKept) night();
                memory_.powerCut(0);  // the setting up is durable
            };
            auto walked = [&](FileSystem* fs) {
                if (walk.kind == Kind::kRestore) return run({"--restore"}, fs);
                // The folder: its date is also that of the generation the .BAK files hold,
                // which the date alone would take.
                if (walk.kind == Kind::kRestoreKept) return run({"--restore=19901106"}, fs);
                return run(walk.policy, fs);
            };
            setUp();
            const Files atStart = files();
            FaultyFileSystem counting(memory_);
            ASSERT_EQ(walked(&counting), kExitDone) << walk.label << screen_.err();
            const Files atEnd = files();
            {
                // A run that ends 0 has made all it did durable, the bulletins and the log put
                // in place too: a cut after it takes nothing back.
                MemoryFileSystem cut = memory_.clone();
                cut.powerCut(0);
                EXPECT_TRUE(testing::filesOf(cut) == atEnd &&
                            cut.directoryNames() == memory_.directoryNames())
                    << hostName << ", " << walk.label << ": a cut after the run takes back "
                    << testing::describePending(memory_);
            }
            std::vector<UserBaseImage> rewritten;  // what the next run makes of each
            rewritten.reserve(generations.size());
            for (const UserBaseImage& g : generations)
                rewritten.push_back(appliedTo(g, walk.policy));
            if (walk.kind == Kind::kFirstNight) {
                // What the walked run itself writes is a generation the next run may find.
                generations.push_back(rewritten[0]);
                rewritten.push_back(appliedTo(rewritten[0], walk.policy));
            }
            // The run cut at call `i`, with `kept` of its pending directory operations kept.
            auto cut = [&](long i, std::size_t kept) {
                setUp();
                FaultyFileSystem faulty(memory_);
                faulty.failFrom(i, EIO);
                (void)walked(&faulty);
                const std::size_t pending = memory_.pendingOperations();
                memory_.powerCut(kept);
                return pending;
            };
            // Every generation the run began with, kept or live; of a first night's, its own
            // rewrite counts only when the cut came after its swap.
            const std::size_t before = walk.kind == Kind::kFirstNight ? 1 : generations.size();

            std::map<std::string, int> outcomes;
            int cuts = 0, linkedLeft = 0;
            for (long i = 0; i < counting.callCount(); ++i) {
                const std::size_t pending = cut(i, 0);
                for (std::size_t kept = 0; kept <= pending; ++kept) {
                    if (kept > 0) (void)cut(i, kept);
                    ++cuts;
                    const std::string label =
                        std::string(hostName) + ", " + walk.label + " cut at " + std::to_string(i) +
                        " " + counting.calls()[std::size_t(i)] + " keeping " +
                        std::to_string(kept) + " of " + std::to_string(pending);
                    for (std::size_t g = 0; g < before; ++g)
                        EXPECT_TRUE(generationFound(files(), generations[g])) << label << " #" << g;
                    expectWholeBulletins(atStart, atEnd, label);
                    for (const char* name : {"USERS.BBS", "USERS.BAK", "MAINT.TMP"})
                        if (memory_.infoOf(name).links > 1) ++linkedLeft;
                    const auto journal =
                        parseGenerationRecord(memory_.contents("QUILLM.GEN").value_or(""));
                    const bool restoreJournal =
                        journal && journal->state == GenerationRecord::State::kSwapUnderWay &&
                        journal->mode == SwapMode::kRestore;

                    screen_ = ScreenConsole();
                    std::vector<std::string_view> dryRun = walk.policy;
                    dryRun.insert(dryRun.begin(), "--dry-run");
                    const int dryStatus = run(dryRun);
                    const DryRunSaid said{dryStatus, screen_.out(), screen_.err()};
                    screen_ = ScreenConsole();
                    const int next = run(walk.policy);
                    expectForetold(said, next, screen_.err(), label);

                    const Files after = files();
                    const UserBaseImage live = liveGeneration(after);
                    EXPECT_TRUE(oneGeneration(live, next, generations, rewritten))
                        << label << ", then " << next << screen_.err();
                    // Nothing that was kept is lost by the next run either.
                    for (std::size_t g = 0; g < before; ++g) {
                        if (walk.kind == Kind::kFirstNight) break;  // unrecorded: kept by name only
                        EXPECT_TRUE(generationFound(after, generations[g]))
                            << label << ", then " << next << " #" << g;
                    }
                    if (restoreJournal) {
                        // The generation the restore was bringing back, rewritten, with it in
                        // the .BAK files.
                        EXPECT_EQ(next, kExitDone) << label << screen_.err();
                        EXPECT_TRUE(sameGeneration(live, rewritten[0])) << label;
                        EXPECT_TRUE(after.at("USERS.BAK") == generations[0].users) << label;
                    }
                    if (next != kExitDone) {
                        EXPECT_NE(screen_.err(), "") << label;
                    }
                    ++outcomes["then " + std::to_string(next)];
                }
            }
            if (host == Host::kLinking) {
                EXPECT_GT(linkedLeft, 0) << walk.label << ": no cut fell between a link and "
                                         << "its unlink";
            }
            std::printf("%s, %s: %ld calls, %d power cuts, %d between a link and its unlink:",
                        hostName, walk.label, counting.callCount(), cuts, linkedLeft);
            for (const auto& [outcome, times] : outcomes)
                std::printf(" %d x %s;", times, outcome.c_str());
            std::printf("\n");
        }
    }
}

// Invariants 4, 7 and 8 where the file system orders no directory's operations after another's
// (POSIX promises no order): a night that files the .BAK files into QUILLM.HIS, made for the
// first time, loses its power at each call, and each directory keeps any prefix of its own
// pending entries whatever the others keep. Every generation is still found, before and after
// the next run, that run leaves live files of one generation, and the bulletins are whole. So
// too where renames are made by link (the link's directory is synced before the unlink), and
// for a --restore walked in the night's place.
TEST_F(RunTest, APowerCutKeepingEachDirectorysOwnOrderLosesNoGeneration) {
    for (const int walk : {0, 1, 2, 3}) {
        const bool linking = walk % 2 == 1, restore = walk >= 2;
        const char* const host = linking
                                     ? (restore ? "link fallback, restore, " : "link fallback, ")
                                     : (restore ? "posix, restore, " : "posix, ");
        FaultyFileSystem counting(memory_);
        WalkedNight asked{{"Ram3", "Llow10", "Lnor20", "Lvip50"}, linking, {}, {}, {}, {}, {}};
        if (restore) asked.walked = {"--restore"};
        const WalkedNight night = walkedRun(asked, 21, counting);
        WalkedNight setUp = night;
        // The run stopped at call `i` with the pending entries of each directory still to cut.
        auto stopped = [&](long i) {
            stoppedAt(i, 21, setUp);
            return memory_.pendingByDirectory();
        };
        int cuts = 0;
        for (long i = 0; i < counting.callCount(); ++i) {
            const std::map<std::string, std::size_t> pending = stopped(i);
            // Every combination of one prefix a directory.
            std::map<std::string, std::size_t> kept;
            for (const auto& [dir, count] : pending)
                kept[dir] = 0;
            for (bool first = true, more = true; more; first = false) {
                if (!first) (void)stopped(i);
                memory_.powerCutByDirectory(kept);
                ++cuts;
                std::string label = cutAt(host, i, counting);
                label += " keeping";
                for (const auto& [dir, count] : kept) {
                    label.append(1, ' ').append(std::to_string(count)).append(" of ");
                    label.append(std::to_string(pending.at(dir))).append(" in '").append(dir) +=
                        '\'';
                }
                expectNothingLost(night, label, false);
                // The next combination, as an odometer over the directories.
                more = false;
                for (auto& [dir, count] : kept) {
                    if (count < pending.at(dir)) {
                        ++count;
                        more = true;
                        break;
                    }
                    count = 0;
                }
            }
        }
        std::printf("%s%ld calls, %d power cuts\n", host, counting.callCount(), cuts);
    }
}

// A file system that keeps no order even within one directory loses, at a cut, any one or
// any two of the operations no sync has made durable, while later ones reach the disk. The
// swap's own renames may then come out of step, which only a sync after each would prevent:
// the next run must find its journal and stop with 255, every generation still on the board
// for the sysop's recovery by hand. What this walk cannot see: the night's rewrite leaves this
// board's USERS.BBS as it was, byte for byte, so where a cut keeps a pair's second rename and
// loses its first, which leaves the old file without a name, its bytes are still found under
// the new file's. A restore, whose files differ, shows it. What the syncs between the steps
// rule out is worse: the .BAK files moved into a folder that is not there (without the board's
// sync after QUILLM.HIS is made), a swap half made without its journal (without the sync after
// the journal's rename), and where renames are made by link, a file whose unlink was kept and
// link lost (without the link's sync).
TEST_F(RunTest, APowerCutThatLosesAnyOneOrTwoOperationsLosesNoGeneration) {
    for (const bool linking : {false, true}) {
        const char* const host = linking ? "link fallback, " : "posix, ";
        FaultyFileSystem counting(memory_);
        const WalkedNight night =
            walkedNight({"Ram3", "Llow10", "Lnor20", "Lvip50"}, 22, counting, linking);
        WalkedNight setUp = night;
        auto stopped = [&](long i) {
            stoppedAt(i, 22, setUp);
            return memory_.pendingOperations();
        };
        int cuts = 0;
        for (long i = 0; i < counting.callCount(); ++i) {
            const std::size_t pending = stopped(i);
            // Each operation alone, and each pair.
            std::vector<std::set<std::size_t>> losses;
            for (std::size_t a = 0; a < pending; ++a) {
                losses.push_back({a});
                for (std::size_t b = a + 1; b < pending; ++b)
                    losses.push_back({a, b});
            }
            for (std::size_t n = 0; n < losses.size(); ++n) {
                if (n > 0) (void)stopped(i);
                memory_.powerCutLosing(losses[n]);
                ++cuts;
                std::string label = cutAt(host, i, counting);
                label += " losing";
                for (const std::size_t lost : losses[n])
                    label.append(1, ' ').append(std::to_string(lost));
                expectNothingLost(night, label + " of " + std::to_string(pending), true);
            }
        }
        std::printf("%s%ld calls, %d power cuts\n", host, counting.callCount(), cuts);
    }
}

}  // namespace
}  // namespace quill::run_tests

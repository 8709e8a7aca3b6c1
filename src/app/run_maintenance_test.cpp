#include "app/run_maintenance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "platform/testing/faulty_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "support/foretold.h"
#include "support/generations.h"
#include "support/golden.h"
#include "support/memory_board.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"

namespace quill {
namespace {

using testing::asString;
using testing::DryRunSaid;
using testing::exampleBulletin;
using testing::exampleUsers;
using testing::expectForetold;
using testing::Files;
using testing::generationFound;
using testing::golden;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeEntry;
using testing::makeUserBase;
using testing::sameGeneration;
using testing::user;
using testing::UserBaseImage;
using testing::UserProfile;

const ClockReading kTuesday{1990, 11, 6, 2, 30, 5, 2};  // Tue Nov 06 02:30:05 1990

class RunTest : public ::testing::Test {
  protected:
    void addUserBase(const std::vector<UserProfile>& users, const std::string& directory = "") {
        base_ = makeUserBase(users);
        testing::layOutBoard(memory_, base_, directory);
    }
    int run(std::vector<std::string_view> arguments, FileSystem* fs = nullptr) {
        arguments.insert(arguments.begin(), "quillmeter");
        Platform platform{fs ? *fs : memory_, screen_, clock_};
        return runMaintenance(arguments, platform);
    }
    // "old" when the .BBS names hold the fixture's records, "new" when the .BAK names do and
    // the .BBS names hold something else, "mixed" or "missing" otherwise.
    std::string generation() const {
        const std::pair<const char*, const std::string*> pairs[] = {
            {"USERS", &base_.users}, {"LASTREAD", &base_.lastRead}, {"COMBINED", &base_.combined}};
        int olds = 0, news = 0;
        for (const auto& [name, original] : pairs) {
            auto live = memory_.contents(std::string(name) + ".BBS");
            auto backup = memory_.contents(std::string(name) + ".BAK");
            if (!live) return "missing";
            if (*live == *original) ++olds;
            if (backup && *backup == *original && live != backup) ++news;
        }
        return olds == 3 ? "old" : news == 3 ? "new" : "mixed";
    }

    testing::Files files() const { return testing::filesOf(memory_); }
    static testing::Files files(const MemoryFileSystem& fs) { return testing::filesOf(fs); }

    MemoryFileSystem memory_;
    ScreenConsole screen_;
    FixedClock clock_{kTuesday};
    UserBaseImage base_;
};

TEST_F(RunTest, TheDocumentedExampleWritesItsLogBulletinsAndUserBase) {
    addUserBase(exampleUsers());
    EXPECT_EQ(run({"Ram3", "Llow10", "Lnor20", "Lvip50", "Del30", "Kil5", "Log"}), kExitDone);
    EXPECT_EQ(screen_.err(), "");
    EXPECT_EQ(memory_.contents("RATIO.LOG"), golden("ratio_log_example.log"));

    // The users who stay, with their new levels, in their order; the others are gone from
    // all three files.
    const auto users = exampleUsers();
    std::string expectedUsers, expectedLastRead, expectedCombined;
    for (auto [index, level] : {std::pair{0, 10}, {3, 10}, {4, 50}}) {
        UserEntry e = makeEntry(users[static_cast<std::size_t>(index)], index);
        e.user.setLevel(static_cast<std::int16_t>(level));
        expectedUsers += asString(e.user.bytes);
        expectedLastRead += asString(e.lastRead);
        expectedCombined += asString(e.combined);
    }
    EXPECT_EQ(memory_.contents("USERS.BBS"), expectedUsers);
    EXPECT_EQ(memory_.contents("LASTREAD.BBS"), expectedLastRead);
    EXPECT_EQ(memory_.contents("COMBINED.BBS"), expectedCombined);
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);
    EXPECT_FALSE(memory_.exists("MAINT.TMP"));

    EXPECT_EQ(memory_.contents("quillm.asc"), exampleBulletin(false));
    EXPECT_EQ(memory_.contents("quillm.ans"), exampleBulletin(true));
}

TEST_F(RunTest, AnUnrecognisedArgumentCopiesTheUserBaseAndASecondRunSwapsBack) {
    addUserBase({user("One", "11-01-90", 20, 5, 5), user("Two", "10-01-90", 0, 1, 0)});
    EXPECT_EQ(run({"Pass"}), kExitDone);
    EXPECT_EQ(memory_.contents("USERS.BBS"), base_.users);
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);
    EXPECT_EQ(memory_.contents("COMBINED.BAK"), base_.combined);
    EXPECT_FALSE(memory_.exists("RATIO.LOG"));
    EXPECT_EQ(run({"Ram1", "Lnor30"}), kExitDone);
    EXPECT_NE(memory_.contents("USERS.BBS"), base_.users);
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);  // what the first run wrote
}

TEST_F(RunTest, ScreenOfAFullRunAndItsClosingScreen) {
    addUserBase(
        {user("Night Owl", "11-01-90", 20, 40, 8), user("Busy Poster", "11-06-90", 20, 10, 20)});
    EXPECT_EQ(run({"Ram3"}), kExitDone);
    EXPECT_EQ(screen_.lineBeforeClear(1), "");
    EXPECT_EQ(screen_.lineBeforeClear(2), "");
    EXPECT_EQ(screen_.lineBeforeClear(3),
              "                QUILLMETER - Call/ Message Ratio Checker - vers.: 1.2");
    EXPECT_EQ(screen_.lineBeforeClear(4), "");
    EXPECT_EQ(screen_.lineBeforeClear(5),
              "  > User : Night Owl                      - Niveau :    20 - Ratio :    5.00");
    EXPECT_EQ(screen_.cellBeforeClear(5, 3).attribute & 0x0F, kCyan);
    EXPECT_EQ(screen_.lineBeforeClear(6),
              "  > User : Busy Poster                    - Niveau :    20 - Ratio :    0.50");
    EXPECT_EQ(screen_.cellBeforeClear(6, 3).attribute & 0x0F, kGreen);

    EXPECT_EQ(screen_.line(1), "");
    EXPECT_EQ(screen_.line(2), "");
    EXPECT_EQ(screen_.line(3), "                        Thanks for using QUILLMETER ...");
    EXPECT_EQ(screen_.line(4), "");
    EXPECT_EQ(screen_.line(5), "                 Do not hesitate to send me your comments");
    for (int l : {6, 7, 8, 10})
        EXPECT_EQ(screen_.line(l), "") << l;
    EXPECT_EQ(screen_.line(9), "\xC4\xC4\xC5\xC4\xC4");
    for (int c = 1; c <= 5; ++c)
        EXPECT_EQ(screen_.cell(9, c).attribute, kWhiteOnBlue) << c;
    // Below it, what the night did, as the last text of standard output.
    EXPECT_EQ(screen_.line(11), "");
    EXPECT_EQ(screen_.line(12).rfind("Done: 2 users read, 0 deleted (0 security level too low, "
                                     "0 too many days s",
                                     0),
              0u)
        << screen_.line(12);
    EXPECT_EQ(screen_.out().substr(screen_.out().rfind("\nDone")),
              "\nDone: 2 users read, 0 deleted (0 security level too low, 0 too many days since "
              "the last call, 0 both), 0 levels changed, 0 users' flags changed; USERS.BBS, "
              "LASTREAD.BBS and COMBINED.BBS now hold 2 users\n"
              "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and "
              "COMBINED.BAK, and 0 earlier in QUILLM.HIS\n");
    EXPECT_EQ(screen_.clears(), 2);
}

// With standard output not the screen (cron, the nightly script's log) every examined user's
// line is written to it as text too, and the night ends with what it did, what it kept and
// what --keep removed.
TEST_F(RunTest, ANightToALogSaysEveryUserAndWhatItDid) {
    addUserBase(exampleUsers());
    for (int night = 1; night <= 3; ++night) {
        screen_ = ScreenConsole();
        screen_.redirectOut();
        FixedClock clock({1990, 11, 5 + night, 3, 0, 0, 0});
        std::vector<std::string_view> arguments = {"quillmeter", "Ram3",  "Llow10", "Lnor20",
                                                   "FnorD4",     "Del30", "Kil5",   "--keep=1"};
        Platform platform{memory_, screen_, clock};
        ASSERT_EQ(runMaintenance(arguments, platform), kExitDone) << screen_.err();
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
            memory_.writeAt(name, 60, std::string(1, static_cast<char>('a' + night)));
    }
    const std::string out = screen_.out();
    EXPECT_NE(out.find("\n  > User : Night Owl                      - Niveau :    10 - Ratio : "
                       "   5.00\n"),
              std::string::npos)
        << out;
    EXPECT_GT(out.find("\n\n", out.find("> User")), out.rfind("> User"))
        << "no empty line per user";
    EXPECT_EQ(out.substr(out.rfind("\nDone")),
              "\nDone: 3 users read, 0 deleted (0 security level too low, 0 too many days since "
              "the last call, 0 both), 0 levels changed, 0 users' flags changed; USERS.BBS, "
              "LASTREAD.BBS and COMBINED.BBS now hold 3 users\n"
              "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and "
              "COMBINED.BAK, and 1 earlier in QUILLM.HIS\n"
              "Removed: QUILLM.HIS\\19901106, the user base as it was before the run of "
              "1990-11-06 (beyond --keep=1)\n");
}

// A name in a log is padded to 30 characters, not bytes: as UTF-8 glyphs on POSIX, as the
// CP437 bytes RATIO.LOG holds where Windows writes to a file; the dry run's listing likewise.
TEST_F(RunTest, NamesInALogArePaddedByCharactersInTheHostsEncoding) {
    struct Case {
        const char* label;
        bool windows;
        const char* name;  // as the log shows it
        const char* padding;
    };
    const Case cases[] = {
        {"POSIX", false, "M\xC3\xBCller?", "                       "},
        {"Windows", true, "M\x81ller?", "                       "},
    };
    for (const Case& c : cases) {
        memory_ = MemoryFileSystem();
        addUserBase({user("M\x81ller\x07", "11-01-90", 20, 40, 8)});
        for (bool dry : {true, false}) {
            screen_ = ScreenConsole();
            c.windows ? screen_.redirectOutAsWindows() : screen_.redirectOut();
            ASSERT_EQ(run(dry ? std::vector<std::string_view>{"--dry-run", "Ram3", "Lnor15"}
                              : std::vector<std::string_view>{"Ram3", "Lnor15"}),
                      kExitDone)
                << c.label << screen_.err();
            const std::string expected = dry ? std::string("\n#1 ") + c.name + ": level 20 to 15\n"
                                             : std::string("\n  > User : ") + c.name + c.padding +
                                                   " - Niveau :    20 - Ratio :    5.00\n";
            EXPECT_NE(screen_.out().find(expected), std::string::npos)
                << c.label << (dry ? " dry run\n" : " run\n") << screen_.out();
        }
    }
}

TEST_F(RunTest, NoArgumentShowsTheSyntaxAndTouchesNothing) {
    addUserBase({UserProfile{}});
    // The syntax screen comes before the lock and the MAINT.TMP check.
    memory_.addFile("MAINT.TMP", "left over");
    memory_.holdDirectoryLockElsewhere();
    const auto before = memory_.fileNames();
    EXPECT_EQ(run({}), kExitDone);
    EXPECT_EQ(memory_.fileNames(), before);
    EXPECT_EQ(screen_.line(2), "Syntax:");
    EXPECT_EQ(screen_.line(3),
              " quillmeter Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1");
}

TEST_F(RunTest, EveryEarlyEndLeavesTheUserBaseAndSaysWhy) {
    struct Case {
        const char* label;
        std::function<void(MemoryFileSystem&)> setUp;
        std::vector<std::string_view> arguments;
        const char* error;
        int status;
    };
    auto missing = [](const char* name) {
        return [name](MemoryFileSystem& fs) { fs.removeFile(name); };
    };
    auto refused = [](const char* name) {
        return [name](MemoryFileSystem& fs) { fs.failOpen(name, EACCES); };
    };
    const Case cases[] = {
        {"USERS.BBS missing",
         missing("USERS.BBS"),
         {"x"},
         "\nUnable to open USERS.BBS: No such file or directory\n",
         1},
        {"LASTREAD.BBS missing",
         missing("LASTREAD.BBS"),
         {"x"},
         "\nUnable to open LASTREAD.BBS: No such file or directory\n",
         1},
        {"COMBINED.BBS missing",
         missing("COMBINED.BBS"),
         {"x"},
         "\nUnable to open COMBINED.BBS: No such file or directory\n",
         1},
        {"CONFIG.RA missing",
         missing("CONFIG.RA"),
         {"x"},
         "\nUnable to open CONFIG.RA: No such file or directory\n",
         1},
        {"USERS.BAK refused",
         refused("USERS.BAK"),
         {"x"},
         "\nUnable to open USERS.BAK: Permission denied\n",
         1},
        {"LASTREAD.BAK refused",
         refused("LASTREAD.BAK"),
         {"x"},
         "\nUnable to open LASTREAD.BAK: Permission denied\n",
         1},
        {"COMBINED.BAK refused",
         refused("COMBINED.BAK"),
         {"x"},
         "\nUnable to open COMBINED.BAK: Permission denied\n",
         1},
        {"bulletin directory missing",
         [](MemoryFileSystem& fs) { fs.addFile("CONFIG.RA", makeConfig("TXT\\")); },
         {"x"},
         "\nUnable to open QUILLM.ASC: No such file or directory\nQUILLM.ASC is TXT/quillm.asc, "
         "in the display-file directory that CONFIG.RA names\n",
         1},
        {"QUILLM.ANS refused",
         refused("quillm.ans"),
         {"x"},
         "\nUnable to open QUILLM.ANS: Permission denied\n",
         1},
        {"RATIO.LOG refused",
         refused("RATIO.LOG"),
         {"Log"},
         "\nUnable to open RATIO.LOG: Permission denied\n",
         1},
        {"LASTREAD.BBS short",
         [](MemoryFileSystem& fs) {
             fs.addFile("LASTREAD.BBS", fs.contents("LASTREAD.BBS")->substr(0, 401));
         },
         {"x"},
         "\nUnable to read LASTREAD.BBS: fewer records than USERS.BBS\n",
         1},
        {"COMBINED.BBS longer",
         [](MemoryFileSystem& fs) {
             fs.addFile("COMBINED.BBS", *fs.contents("COMBINED.BBS") + std::string(25, 'c'));
         },
         {"x"},
         "\nUnable to read COMBINED.BBS: more records than USERS.BBS\n",
         1},
        {"LASTREAD.BBS one record longer, COMBINED.BBS one shorter: LASTREAD.BBS is named",
         [](MemoryFileSystem& fs) {
             fs.addFile("LASTREAD.BBS", *fs.contents("LASTREAD.BBS") + std::string(400, 'l'));
             fs.addFile("COMBINED.BBS", fs.contents("COMBINED.BBS")->substr(0, 25));
         },
         {"x"},
         "\nUnable to read LASTREAD.BBS: more records than USERS.BBS\n",
         1},
        {"USERS.BAK another name of USERS.BBS",
         [](MemoryFileSystem& fs) { fs.addLink("USERS.BAK", "USERS.BBS"); },
         {"x"},
         "\nUnable to open USERS.BAK: it is the same file as USERS.BBS\n",
         1},
        {"COMBINED.BAK another name of LASTREAD.BAK, both of LASTREAD.BBS: the input is named",
         [](MemoryFileSystem& fs) {
             fs.addLink("LASTREAD.BAK", "LASTREAD.BBS");
             fs.addLink("COMBINED.BAK", "LASTREAD.BBS");
         },
         {"x"},
         "\nUnable to open LASTREAD.BAK: it is the same file as LASTREAD.BBS\n",
         1},
        {"RATIO.LOG another name of CONFIG.RA",
         [](MemoryFileSystem& fs) { fs.addLink("RATIO.LOG", "CONFIG.RA"); },
         {"Log"},
         "\nUnable to open RATIO.LOG: it is the same file as CONFIG.RA\n",
         1},
        {"QUILLM.ANS another name of COMBINED.BAK",
         [](MemoryFileSystem& fs) {
             fs.addFile("COMBINED.BAK", "earlier");
             fs.addLink("quillm.ans", "COMBINED.BAK");
         },
         {"x"},
         "\nUnable to open QUILLM.ANS: it is the same file as COMBINED.BAK\n",
         1},
        {"another run holds the directory, MAINT.TMP left over too",
         [](MemoryFileSystem& fs) {
             fs.holdDirectoryLockElsewhere();
             fs.addFile("MAINT.TMP", "left over");
         },
         {"Log"},
         "\nUnable to start: another run of quillmeter is using this directory\n",
         1},
        {"the directory refuses renames",
         [](MemoryFileSystem& fs) {
             fs.addFile("USERS.BAK", "last night's");
             fs.refuseRenames(EROFS);
         },
         {"Log"},
         "\nUnable to start: the swap cannot rename files in this directory: Read-only file "
         "system\n",
         1},
        {"a disk without room for the rewrite",
         [](MemoryFileSystem& fs) {
             fs.addFile("USERS.BAK", "last night's");
             fs.setFreeSpace(5000);
         },
         {"Log"},
         // In blocks of 4 KB, nothing given back: one for each output (none holds more), one
         // more for each file created (all six), and seven for QUILLM.GEN, the generation record a
         // kept generation takes along, their entries and three folders: 19 blocks.
         "\nUnable to start: the disk holding USERS.BAK has 4 KB free; the rewritten user base "
         "may need up to 76 KB\n",
         1},
        {"USERS.BBS immutable",
         [](MemoryFileSystem& fs) { fs.setAttribute("USERS.BBS", "immutable"); },
         {"x"},
         "\nUnable to start: USERS.BBS cannot be renamed: it is immutable\n",
         1},
        {"COMBINED.BAK append-only",
         [](MemoryFileSystem& fs) {
             fs.addFile("COMBINED.BAK", "last night's");
             fs.setAttribute("COMBINED.BAK", "append-only");
         },
         {"x"},
         "\nUnable to start: COMBINED.BAK cannot be renamed: it is append-only\n",
         1},
        {"a runner who could not leave the BBS its files",
         [](MemoryFileSystem& fs) {
             fs.setOwnerAndMode("USERS.BBS", 0664, 1, 1);
             fs.runAs(65534, 65534, {2});
         },
         {"x"},
         "\nUnable to start: USERS.BBS belongs to user1:group1 and the files this run creates "
         "would lock them out; run it as root, as user1 or as a member of group1\n",
         1},
        {"a member of the BBS's group, where the group may not write",
         [](MemoryFileSystem& fs) {
             fs.setOwnerAndMode("USERS.BBS", 0644, 1, 1);
             fs.runAs(65534, 65534, {1});
         },
         {"x"},
         "\nUnable to start: USERS.BBS belongs to user1:group1 and the files this run creates "
         "would lock them out; run it as root, as user1 or as a member of group1\n",
         1},
        {"LASTREAD.BAK a symbolic link",
         [](MemoryFileSystem& fs) {
             fs.addFile("elsewhere", "kept");
             fs.addSymbolicLink("LASTREAD.BAK", "elsewhere");
         },
         {"x"},
         "\nUnable to open LASTREAD.BAK: a symbolic link (the swap renames links, not the files "
         "they name)\n",
         1},
        {"a mistyped switch",
         [](MemoryFileSystem&) {},
         {"Ram3", "--dryrun"},
         "\nUnable to start: unknown switch --dryrun (the switches are --help, --version, "
         "--dry-run, --list, --restore and --keep)\n",
         1},
        {"QUILLM.GEN that cannot be looked up is no absent one",
         [](MemoryFileSystem& fs) { fs.failLookUp("QUILLM.GEN", EACCES); },
         {"x"},
         "\nUnable to open QUILLM.GEN: Permission denied\n",
         1},
        {"nor is MAINT.TMP",
         [](MemoryFileSystem& fs) { fs.failLookUp("MAINT.TMP", EIO); },
         {"x"},
         "\nUnable to open MAINT.TMP: Input/output error\n",
         1},
        {"MAINT.TMP file left over",
         [](MemoryFileSystem& fs) { fs.addFile("MAINT.TMP", "left over"); },
         {"x"},
         "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n",
         255},
        {"MAINT.TMP directory left over, USERS.BBS missing",
         [](MemoryFileSystem& fs) {
             fs.addDirectory("MAINT.TMP");
             fs.removeFile("USERS.BBS");
         },
         {"x"},
         "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n",
         255},
    };
    // As Windows too, which cannot remove a file that is still open.
    for (bool windows : {false, true})
        for (const Case& c : cases) {
            memory_ = MemoryFileSystem();
            if (windows) memory_.actAsWindows();
            screen_ = ScreenConsole();
            addUserBase({UserProfile{}, user("Data Hound", "11-01-90", 20, 9, 3)});
            c.setUp(memory_);
            std::map<std::string, std::optional<std::string>> before;
            for (const auto& name : memory_.fileNames())
                before[name] = memory_.contents(name);
            EXPECT_EQ(run(c.arguments), c.status) << c.label;
            EXPECT_EQ(screen_.err(), c.error) << c.label;
            // The banner alone: no user shown, no closing screen.
            EXPECT_EQ(screen_.out(),
                      "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n")
                << c.label;
            // Nothing created, removed or changed.
            std::map<std::string, std::optional<std::string>> after;
            for (const auto& name : memory_.fileNames())
                after[name] = memory_.contents(name);
            EXPECT_EQ(after, before) << c.label << (windows ? " (as Windows)" : "");
        }
}

// A .BAK file that a hard-linked snapshot also holds is moved aside, never written: the
// snapshot keeps last night's records, and the new .BAK file is a file of its own.
TEST_F(RunTest, ABackupWithAnotherNameGetsAFileOfItsOwnAndTheOtherNameKeepsItsContent) {
    addUserBase(exampleUsers());
    memory_.actAsWindows();
    memory_.addFile("USERS.BAK", "last night's");
    memory_.addLink("SNAPSHOT.BAK", "USERS.BAK");
    EXPECT_EQ(run({"Ram3"}), kExitDone) << screen_.err();
    EXPECT_EQ(memory_.contents("SNAPSHOT.BAK"), "last night's");
    EXPECT_EQ(memory_.contents("QUILLM.HIS/UNRECORD/USERS.BAK"), "last night's");
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);
    EXPECT_EQ(memory_.infoOf("USERS.BAK").links, 1u);
}

TEST_F(RunTest, AFullDiskIsReportedAfterTheClosingScreenAndNothingIsSwapped) {
    addUserBase(exampleUsers());
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run({"Log"}, &counting), kExitDone);
    const auto& calls = counting.calls();
    const long firstWrite =
        std::find(calls.begin(), calls.end(), "write RATIO.LO$") - calls.begin();
    memory_ = MemoryFileSystem();
    addUserBase(exampleUsers());
    FaultyFileSystem faulty(memory_);
    faulty.failCall(firstWrite, ENOSPC);  // the log's header, its first write
    EXPECT_EQ(run({"Log"}, &faulty), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to write RATIO.LOG: No space left on device\n");
    EXPECT_EQ(screen_.line(3), "                        Thanks for using QUILLMETER ...");
    EXPECT_EQ(generation(), "old");
}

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
TEST_F(RunTest, APowerCutAtAnyCallLeavesTheLiveFilesOfOneGeneration) {
    const std::vector<std::string_view> deleting = {"Ram3", "Llow10", "Lnor20", "Del30", "Kil5"};
    const std::vector<std::string_view> keeping = {"Ram3", "Llow10", "Lnor20", "Lvip50"};
    // The policy applied to a generation, on a machine of its own.
    auto applied = [this](const UserBaseImage& g, const std::vector<std::string_view>& args) {
        MemoryFileSystem fs;
        testing::layOutBoard(fs, g);
        EXPECT_EQ(run(args, &fs), kExitDone);
        return liveGeneration(files(fs));
    };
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
            FaultyFileSystem counting(memory_);
            ASSERT_EQ(walked(&counting), kExitDone) << walk.label << screen_.err();
            std::vector<UserBaseImage> rewritten;  // what the next run makes of each
            rewritten.reserve(generations.size());
            for (const UserBaseImage& g : generations)
                rewritten.push_back(applied(g, walk.policy));
            if (walk.kind == Kind::kFirstNight) {
                // What the walked run itself writes is a generation the next run may find.
                generations.push_back(rewritten[0]);
                rewritten.push_back(applied(rewritten[0], walk.policy));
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
                    bool whole = false;
                    for (std::size_t g = 0; g < generations.size(); ++g)
                        if (next == kExitDone ? sameGeneration(live, rewritten[g])
                                              : sameGeneration(live, generations[g]))
                            whole = true;
                    EXPECT_TRUE(whole) << label << ", then " << next << screen_.err();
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

// A run cut short after `renames` of its swap's renames (the machine stopped: nothing more
// reached the disk), then what the dry run and the next run make of the journal it left, with
// the files as a sysop or the BBS may have changed them in between.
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

// Another program writes to a live file during the run, keeping its size, on a file system
// whose times have whole seconds: only the file's bytes tell. Nothing is swapped.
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

TEST_F(RunTest, AReadErrorOfAnyInputStopsTheRunBeforeTheSwap) {
    for (const char* input : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "CONFIG.RA"}) {
        memory_ = MemoryFileSystem();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        FaultyFileSystem faulty(memory_);
        faulty.failRead(input, EIO);
        EXPECT_EQ(run({"Ram3"}, &faulty), kExitNotSwapped) << input;
        EXPECT_EQ(screen_.err(),
                  std::string("\nUnable to read ") + input + ": Input/output error\n");
        EXPECT_EQ(generation(), "old") << input;
        EXPECT_TRUE(memory_.renames().empty()) << input;
    }
}

// A member of the BBS's group who is not its owner: the new files are the runner's, in the
// BBS's group with its mode, so the BBS can still write them; and the next night works too.
TEST_F(RunTest, AMemberOfTheBbsGroupLeavesItsFilesInThatGroup) {
    addUserBase(exampleUsers());
    for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
        memory_.setOwnerAndMode(name, 0664, 1, 1);
    memory_.runAs(65534, 65534, {1});
    for (int night = 0; night < 2; ++night) {
        ASSERT_EQ(run({"Ram3", "Del30"}), kExitDone) << night << screen_.err();
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"}) {
            const FileInfo info = memory_.infoOf(name);
            EXPECT_EQ(info.group, 1u) << name;
            EXPECT_EQ(info.mode, 0664u) << name;
        }
    }
    const FileInfo kept = memory_.infoOf("QUILLM.HIS");
    EXPECT_EQ(kept.group, 1u);
    EXPECT_EQ(kept.mode, 0775u) << "search added where read is given";
}

// The bulletins and the log a run writes appear with its swap: a run that stops leaves callers
// the ones that match the user base, byte for byte, and no temporary behind.
TEST_F(RunTest, ReportsAppearWithTheSwapAndAStopLeavesThemAsTheyWere) {
    const std::vector<std::string_view> policy = {"Ram3", "Del30", "Kil5", "Log"};
    auto setUp = [this] {
        memory_ = MemoryFileSystem();
        screen_ = ScreenConsole();
        addUserBase(exampleUsers());
        memory_.addFile("quillm.asc", "yesterday's plain bulletin");
        memory_.addFile("quillm.ans", "yesterday's ANSI bulletin");
        memory_.addFile("RATIO.LOG", "yesterday's log");
        memory_.setOwnerAndMode("quillm.asc", 0640, 7, 8);
        memory_.setAccessControl("quillm.asc", "acl of the bulletin");
    };
    setUp();
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run(policy, &counting), kExitDone);
    const Files done = files();
    EXPECT_EQ(done.at("quillm.asc"), exampleBulletin(false)) << "the same bytes as ever";
    const FileInfo info = memory_.infoOf("quillm.asc");
    EXPECT_EQ(info.mode, 0640u);
    EXPECT_EQ(info.owner, 7u);
    EXPECT_EQ(info.group, 8u);
    auto acl = memory_.openForReading("quillm.asc", FinalLink::kFollow).file->accessControl();
    EXPECT_EQ(acl, "acl of the bulletin");
    const auto& calls = counting.calls();
    auto indexOf = [&calls](const std::string& call) {
        return std::find(calls.begin(), calls.end(), call) - calls.begin();
    };
    struct Stop {
        const char* label;
        std::string call;
        int status;
    };
    const Stop stops[] = {
        {"a write error of a .BAK file", "write USERS.BAK", kExitNotSwapped},
        {"a write error of the log", "write RATIO.LO$", kExitNotSwapped},
        {"a swap whose rename fails", "rename USERS.BAK USERS.BBS", kExitSwapFailed},
        {"the journal unwritten", "sync QUILLM.GE$", kExitNotSwapped},
    };
    for (const Stop& stop : stops) {
        setUp();
        const Files before = files();
        FaultyFileSystem faulty(memory_);
        faulty.failCall(indexOf(stop.call), EIO);
        EXPECT_EQ(run(policy, &faulty), stop.status) << stop.label;
        const Files after = files();
        for (const char* report : {"quillm.asc", "quillm.ans", "RATIO.LOG"})
            EXPECT_TRUE(after.at(report) == before.at(report)) << stop.label << " " << report;
        for (const char* temporary : {"QUILLM.AS$", "QUILLM.AN$", "RATIO.LO$"})
            EXPECT_FALSE(memory_.exists(temporary)) << stop.label << " " << temporary;
    }
}

// Reports that are no plain file of one name are written in place, as they always were; a
// temporary name taken by something else stops the run, and one left by a stopped run is
// replaced.
TEST_F(RunTest, ReportsThatCannotBeStagedAreWrittenInPlace) {
    addUserBase(exampleUsers());
    memory_.addFile("quillm.asc", "the plain bulletin");
    memory_.addLink("NODE2.ASC", "quillm.asc");  // a second node's folder shares it
    memory_.addFile("QUILLM.AN$", "a stopped run's leftover");
    ASSERT_EQ(run({"Ram3"}), kExitDone) << screen_.err();
    EXPECT_TRUE(memory_.contents("NODE2.ASC") == memory_.contents("quillm.asc"))
        << "written through";
    EXPECT_EQ(memory_.contents("quillm.asc")->rfind("\r\n\xDA", 0), 0u);
    EXPECT_EQ(memory_.infoOf("quillm.asc").links, 2u);
    EXPECT_FALSE(memory_.exists("QUILLM.AN$"));
    EXPECT_EQ(memory_.contents("quillm.ans")->rfind("\r\n\x1B[2J", 0), 0u);

    memory_.removeFile("NODE2.ASC");
    // A temporary name that is a link is no leftover of a run: nothing is written through it.
    memory_.addSymbolicLink("QUILLM.AN$", "CONFIG.RA");
    screen_ = ScreenConsole();
    const Files before = files();
    EXPECT_EQ(run({"Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to open QUILLM.ANS: not a regular file\n");
    EXPECT_EQ(files(), before);

    memory_.removeFile("QUILLM.AN$");
    memory_.addDirectory("QUILLM.AS$");
    screen_ = ScreenConsole();
    const Files again = files();
    EXPECT_EQ(run({"Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(), "\nUnable to open QUILLM.ASC: Is a directory\n");
    EXPECT_EQ(files(), again);
}

// Run by root, the run becomes USERS.BBS's owner first; the rewritten files then take the mode
// of the files they replace, and their owner and group as far as that owner may give them.
TEST_F(RunTest, ARootRunBecomesTheBoardsOwnerAndGivesWhatThatOwnerMay) {
    addUserBase(exampleUsers());
    memory_.setOwnerAndMode("USERS.BBS", 0660, 65534, 65534);
    memory_.setOwnerAndMode("LASTREAD.BBS", 0640, 65534, 100);
    memory_.setOwnerAndMode("COMBINED.BBS", 0600, 1000, 1000);
    memory_.setGroupsOf(65534, {100});
    ASSERT_EQ(run({"Ram3", "Del30"}), kExitDone);
    EXPECT_EQ(memory_.becameOwner(), std::optional<std::uint32_t>(65534));
    const std::tuple<const char*, std::uint32_t, std::uint32_t, std::uint32_t> expected[] = {
        {"USERS.BBS", 0660, 65534, 65534},    {"LASTREAD.BBS", 0640, 65534, 100},
        {"COMBINED.BBS", 0600, 65534, 65534},  // 1000's own is not the owner's to give
        {"USERS.BAK", 0660, 65534, 65534},    {"QUILLM.GEN", 0660, 65534, 65534},
        {"quillm.asc", 0660, 65534, 65534}};
    for (const auto& [name, mode, owner, group] : expected) {
        const FileInfo info = memory_.infoOf(name);
        EXPECT_EQ(info.mode, mode) << name;
        EXPECT_EQ(info.owner, owner) << name;
        EXPECT_EQ(info.group, group) << name;
    }
}

// A shared board: the BBS's nodes are users of one group that may write the board's folder.
// A link one of them planted at a report, or as a folder of the display path, is refused
// before anything changes; the board's owner's own link is written through, as ever.
TEST_F(RunTest, AReportLinkAnotherUserMadeIsRefusedBeforeAnythingChanges) {
    struct Case {
        const char* label;
        const char* link;
        const char* target;
        const char* refusal;
    };
    const Case cases[] = {
        {"the log", "RATIO.LOG", "OUTSIDE/profile", "RATIO.LOG"},
        {"a bulletin", "TXT/quillm.asc", "OUTSIDE/profile", "QUILLM.ASC"},
        {"a folder of the display path", "TXT", "OUTSIDE", "QUILLM.ASC"},
    };
    for (const Case& c : cases) {
        for (const std::uint32_t maker : {1001u, 500u}) {
            const std::string label = std::string(c.label) + " by " + std::to_string(maker);
            memory_ = MemoryFileSystem();
            screen_ = ScreenConsole();
            addUserBase(exampleUsers(), "TXT\\");
            for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "CONFIG.RA"})
                memory_.setOwnerAndMode(name, 0660, 500, 50);
            memory_.setOwnerAndMode(".", 02770, 500, 50);
            memory_.addDirectory("OUTSIDE");
            memory_.addFile("OUTSIDE/profile", "root's own");
            if (std::string(c.link) != "TXT") memory_.addDirectory("TXT");
            memory_.addSymbolicLink(c.link, c.target, maker);
            const auto before = files();
            const int status = run({"Ram3", "Log"});
            if (maker == 500) {
                EXPECT_EQ(status, kExitDone) << label << screen_.err();
                continue;
            }
            EXPECT_EQ(status, kExitNotSwapped) << label;
            EXPECT_EQ(screen_.err(), std::string("\nUnable to open ") + c.refusal +
                                         ": a symbolic link that another user made\n")
                << label;
            EXPECT_EQ(files(), before) << label;
        }
    }
}

// A lock that cannot be asked for stops every mode before anything changes: two runs at once
// would race through the same renames. Where the file system keeps no locks, QUILLM.LCK
// stands in: held by a process that runs (here or on another host) it keeps the run out; one
// left by a process of this host that is gone is taken over.
TEST_F(RunTest, TheLockIsNeverSkipped) {
    addUserBase(exampleUsers());
    const auto before = files();
    memory_.failLock(EIO);
    for (const std::vector<std::string_view>& mode :
         {std::vector<std::string_view>{"Ram3"}, {"--dry-run", "Ram3"}, {"--restore"}}) {
        screen_ = ScreenConsole();
        EXPECT_EQ(run(mode), kExitNotSwapped) << mode[0];
        EXPECT_EQ(screen_.err(), "\nUnable to lock the board's directory: Input/output error\n")
            << mode[0];
        EXPECT_EQ(files(), before) << mode[0];
    }
    memory_.failLock(ENOLCK);
    memory_.setRunning({77});
    const std::string held =
        "\nUnable to start: another run of quillmeter is using this directory\n";
    for (const char* holder : {"77 memory\n", "78 elsewhere\n", "torn"}) {
        memory_.addFile("QUILLM.LCK", holder);
        const auto locked = files();
        for (const std::vector<std::string_view>& mode :
             {std::vector<std::string_view>{"Ram3"}, {"--dry-run", "Ram3"}}) {
            screen_ = ScreenConsole();
            EXPECT_EQ(run(mode), kExitNotSwapped) << holder;
            EXPECT_EQ(screen_.err(), held) << holder;
            EXPECT_EQ(files(), locked) << holder;
        }
    }
    memory_.addFile("QUILLM.LCK", "78 memory\n");
    screen_ = ScreenConsole();
    ASSERT_EQ(run({"--dry-run", "Ram3"}), kExitDone) << screen_.err();
    EXPECT_TRUE(memory_.exists("QUILLM.LCK"));
    screen_ = ScreenConsole();
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20"}), kExitDone) << screen_.err();
    EXPECT_EQ(screen_.err(),
              "\nQUILLM.LCK was left by a run (process 78) that no longer runs; its lock was "
              "taken over\n");
    EXPECT_FALSE(memory_.exists("QUILLM.LCK"));
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users) << "the swap was made";
}

// A member of the board's group runs it: the files it creates take USERS.BBS's group and
// permission bits, so the other members keep their access.
TEST_F(RunTest, AMembersRunGivesWhatItCreatesTheBoardsGroupAndMode) {
    addUserBase(exampleUsers());
    for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
        memory_.setOwnerAndMode(name, 0664, 500, 50);
    memory_.runAs(501, 501, {50});
    ASSERT_EQ(run({"Ram3", "Log"}), kExitDone) << screen_.err();
    for (const char* name : {"QUILLM.GEN", "quillm.asc", "quillm.ans", "RATIO.LOG", "USERS.BAK"}) {
        const FileInfo info = memory_.infoOf(name);
        EXPECT_EQ(info.mode, 0664u) << name;
        EXPECT_EQ(info.group, 50u) << name;
    }
}

// Root's own board in a directory others may write is refused before anything is opened; the
// owner's account that cannot be taken on stops the run too.
TEST_F(RunTest, ARootRunRefusesWhatItCannotRunAsTheOwnerOf) {
    addUserBase(exampleUsers());
    memory_.setOwnerAndMode(".", 0775, 0, 50);
    EXPECT_EQ(run({"Ram3"}), kExitNotSwapped);
    EXPECT_EQ(screen_.err(),
              "\nUnable to start: USERS.BBS belongs to root but the board's directory is "
              "writable by other users; run the program as the board's owner, or make the "
              "directory writable by root alone\n");
    EXPECT_FALSE(memory_.exists("USERS.BAK"));
    memory_.setOwnerAndMode(".", 0755, 0, 0);
    EXPECT_EQ(run({"Ram3"}), kExitDone);
}

}  // namespace
}  // namespace quill

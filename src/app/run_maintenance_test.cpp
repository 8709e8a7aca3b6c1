// A night run in-process over the in-memory board: what it writes and says, and every early end,
// each leaving the user base as it was.

#include "support/run_fixture.h"

namespace quill::run_tests {
namespace {

// Runs the whole chain on the documented arguments. The log is compared with a stored file, while
// the three rewritten files are built here from the same profiles the run reads, so that each
// expected byte can be traced to its input record.
TEST_F(RunTest, TheDocumentedExampleWritesItsLogBulletinsAndUserBase) {
    addUserBase(exampleUsers());
    EXPECT_EQ(run({"Ram3", "Llow10", "Lnor20", "Lvip50", "Del30", "Kil5", "Log"}), kExitDone);
    // The run's notices go to the error stream as well as its problems, so an empty stream means
    // that there was neither.
    EXPECT_EQ(screen_.err(), "");
    EXPECT_EQ(memory_.contents("RATIO.LOG"), golden("ratio_log_example.log"));

    // The users who stay, with their new levels, in their order; the others are gone from
    // all three files.
    const auto users = exampleUsers();
    std::string expectedUsers, expectedLastRead, expectedCombined;
    // Each pair is the user's position in the input and the level expected after the run: records
    // 0, 3 and 4 stay, with levels 10, 10 and 50. The pairs must keep the input's order, because
    // the expected files are built by appending.
    for (auto [index, level] : {std::pair{0, 10}, {3, 10}, {4, 50}}) {
        // The input position goes to makeEntry, not the position in the output. Record 3 becomes
        // the second record of each file but must still carry the companion records made for 3; a
        // drop applied to one file and not to the others would show here.
        UserEntry e = makeEntry(users[static_cast<std::size_t>(index)], index);
        // The level is the one field set by hand, so any other byte that the run altered in a kept
        // record fails the comparison.
        e.user.setLevel(static_cast<std::int16_t>(level));
        expectedUsers += asString(e.user.bytes);
        expectedLastRead += asString(e.lastRead);
        expectedCombined += asString(e.combined);
    }
    EXPECT_EQ(memory_.contents("USERS.BBS"), expectedUsers);
    EXPECT_EQ(memory_.contents("LASTREAD.BBS"), expectedLastRead);
    EXPECT_EQ(memory_.contents("COMBINED.BBS"), expectedCombined);
    // The swap leaves the input of the run under the .BAK name, byte for byte, with the deleted
    // users still in it.
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);
    // A MAINT.TMP left behind would stop the next run with status 255.
    EXPECT_FALSE(memory_.exists("MAINT.TMP"));

    // Messages call the bulletins QUILLM.ASC and QUILLM.ANS, but the files looked up here have
    // lower-case names.
    EXPECT_EQ(memory_.contents("quillm.asc"), exampleBulletin(false));
    EXPECT_EQ(memory_.contents("quillm.ans"), exampleBulletin(true));
}

// The first run gives no policy, so its output equals its input; the second has one that changes
// records. Together they show that a run always takes the current .BBS files as input and that its
// .BAK files are that input.
TEST_F(RunTest, AnUnrecognisedArgumentCopiesTheUserBaseAndASecondRunSwapsBack) {
    addUserBase({user("One", "11-01-90", 20, 5, 5), user("Two", "10-01-90", 0, 1, 0)});
    EXPECT_EQ(run({"Pass"}), kExitDone);
    EXPECT_EQ(memory_.contents("USERS.BBS"), base_.users);
    // The .BBS files alone could not tell a rewrite from a run that did nothing. The .BAK files,
    // which did not exist before, show that the swap took place.
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);
    EXPECT_EQ(memory_.contents("COMBINED.BAK"), base_.combined);
    // Without the Log argument the list of reports has two entries and RATIO.LOG is not opened at
    // all.
    EXPECT_FALSE(memory_.exists("RATIO.LOG"));
    EXPECT_EQ(run({"Ram1", "Lnor30"}), kExitDone);
    EXPECT_NE(memory_.contents("USERS.BBS"), base_.users);
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);  // what the first run wrote
}

// The run clears the screen twice, for the banner and for the closing screen. Lines "before clear"
// are what stood there when the closing screen wiped it, banner and users; plain lines are what is
// left at the end.
TEST_F(RunTest, ScreenOfAFullRunAndItsClosingScreen) {
    // After the level come the calls and the messages: 40 / 8 gives the ratio 5.00 shown below,
    // and 10 / 20 gives 0.50.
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
    // Column 3 holds the ">" of the line. The mask keeps the low four bits of the attribute, the
    // text colour, and leaves the background out of the comparison. With Ram3 the ratio 5.00 is
    // cyan and 0.50 is green.
    EXPECT_EQ(screen_.cellBeforeClear(5, 3).attribute & 0x0F, kCyan);
    EXPECT_EQ(screen_.lineBeforeClear(6),
              "  > User : Busy Poster                    - Niveau :    20 - Ratio :    0.50");
    EXPECT_EQ(screen_.cellBeforeClear(6, 3).attribute & 0x0F, kGreen);

    EXPECT_EQ(screen_.line(1), "");
    EXPECT_EQ(screen_.line(2), "");
    // Two tabs and eight spaces make the 24 columns before the text.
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
    // A search from the end limited to position 0 is a "starts with" test. Just the beginning is
    // compared here, as the screen breaks a long text into lines; the full text is checked next,
    // on the output stream.
    EXPECT_EQ(screen_.line(12).rfind("Done: 2 users read, 0 deleted (0 security level too low, "
                                     "0 too many days s",
                                     0),
              0u)
        << screen_.line(12);
    // Taking everything from the last "Done" to the end of the stream also proves that nothing is
    // written after the summary.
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
    // With --keep=1 it takes three nights to remove something. Night 1 (6 November) leaves its
    // input in the .BAK files; night 2 moves that to QUILLM.HIS\19901106 and fills the .BAK files
    // anew; night 3 moves night 2's there too, which makes two kept folders, and removes the
    // older.
    for (int night = 1; night <= 3; ++night) {
        // A new console each night, so that the output examined after the loop is the third
        // night's alone.
        screen_ = ScreenConsole();
        screen_.redirectOut();
        // The clock must advance by a day each time: the folder's name and the date in the
        // "Removed" line come from the night's date.
        FixedClock clock({1990, 11, 5 + night, 3, 0, 0, 0});
        std::vector<std::string_view> arguments = {"quillmeter", "Ram3",  "Llow10", "Lnor20",
                                                   "FnorD4",     "Del30", "Kil5",   "--keep=1"};
        Platform platform{memory_, screen_, clock};
        // A night that fails ends the test at once, since the later ones build on the files it
        // leaves.
        ASSERT_EQ(runMaintenance(arguments, platform), kExitDone) << screen_.err();
        // Between the nights one byte of each file changes, to 'b' after the first and 'c' after
        // the second, so that no night starts from exactly what the previous one wrote.
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"})
            memory_.writeAt(name, 60, std::string(1, static_cast<char>('a' + night)));
    }
    const std::string out = screen_.out();
    EXPECT_NE(out.find("\n  > User : Night Owl                      - Niveau :    10 - Ratio : "
                       "   5.00\n"),
              std::string::npos)
        << out;
    // The first empty line after the first user must come after the last user, so no two users are
    // separated by one.
    EXPECT_GT(out.find("\n\n", out.find("> User")), out.rfind("> User"))
        << "no empty line per user";
    // Three users read and nothing changed: the earlier nights had already deleted and lowered the
    // users whom this policy affects, so the third finds only settled records.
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
    // One host encoding, with the bytes expected in the output: the name as converted for that
    // host and the spaces that follow it.
    struct Case {
        const char* label;
        bool windows;
        const char* name;  // as the log shows it
        const char* padding;
    };
    // The name has 7 characters, so 23 spaces fill it to 30 on both hosts. In UTF-8 it takes 8
    // bytes, and padding counted in bytes would come out one space short.
    const Case cases[] = {
        {"POSIX", false, "M\xC3\xBCller?", "                       "},
        {"Windows", true, "M\x81ller?", "                       "},
    };
    for (const Case& c : cases) {
        memory_ = MemoryFileSystem();
        // Byte 0x81 is the u with diaeresis in CP437, and 0x07 is a control character, which the
        // output shows as "?".
        addUserBase({user("M\x81ller\x07", "11-01-90", 20, 40, 8)});
        // The dry run must come first: it leaves level 20 in the file for the real run. The other
        // way round, the dry run would find level 15 and have no change to list.
        for (bool dry : {true, false}) {
            screen_ = ScreenConsole();
            c.windows ? screen_.redirectOutAsWindows() : screen_.redirectOut();
            ASSERT_EQ(run(dry ? std::vector<std::string_view>{"--dry-run", "Ram3", "Lnor15"}
                              : std::vector<std::string_view>{"Ram3", "Lnor15"}),
                      kExitDone)
                << c.label << screen_.err();
            // The real run's line shows level 20, the one the user had when read, although this
            // same run lowers it to 15.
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
    // Either obstacle alone ends a real run, with status 1 for the lock and 255 for MAINT.TMP, so
    // kExitDone below shows that neither was looked at.
    memory_.holdDirectoryLockElsewhere();
    const auto before = memory_.fileNames();
    EXPECT_EQ(run({}), kExitDone);
    EXPECT_EQ(memory_.fileNames(), before);
    EXPECT_EQ(screen_.line(2), "Syntax:");
    EXPECT_EQ(screen_.line(3),
              " quillmeter Ram3 Llow10 Lnor20 Lvip50 FnorD4 FlowC5 Del30 Kil5 FvipD1");
}

// Invariants 3 and 9: every check before the first write, and a stop removes what it made.
TEST_F(RunTest, EveryEarlyEndLeavesTheUserBaseAndSaysWhy) {
    // One way to stop a run early. `setUp` alters a board that is otherwise in order, `error` is
    // the complete text of the error stream, and `status` tells a run that never swapped (1) from
    // a swap left incomplete (255).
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
    // The file stays listed and only opening it fails, unlike `missing`, which takes it away.
    auto refused = [](const char* name) {
        return [name](MemoryFileSystem& fs) { fs.failOpen(name, EACCES); };
    };
    // The argument "x" sets no policy; it is there because a run with no argument shows the syntax
    // screen instead. "Log" is passed where RATIO.LOG must be among the outputs. Cases with two
    // obstacles at once fix the order of the checks by the one that is reported.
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
             // A last-read record is 400 bytes, so of the two users' 800 bytes this leaves one
             // record and a single byte over. A partial record must not count as the second one.
             fs.addFile("LASTREAD.BBS", fs.contents("LASTREAD.BBS")->substr(0, 401));
         },
         {"x"},
         "\nUnable to read LASTREAD.BBS: fewer records than USERS.BBS\n",
         1},
        {"COMBINED.BBS longer",
         [](MemoryFileSystem& fs) {
             // A combined record is 25 bytes, so this adds a third record for two users.
             fs.addFile("COMBINED.BBS", *fs.contents("COMBINED.BBS") + std::string(25, 'c'));
         },
         {"x"},
         "\nUnable to read COMBINED.BBS: more records than USERS.BBS\n",
         1},
        {"LASTREAD.BBS one record longer, COMBINED.BBS one shorter: LASTREAD.BBS is named",
         [](MemoryFileSystem& fs) {
             // Three last-read records and one combined record for two users: both companions
             // disagree with USERS.BBS, and a single message is expected.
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
             // The file has to exist before it can get a second name. Here two outputs collide,
             // not an output and an input: the bulletin and the rewritten records would end up in
             // one file.
             fs.addFile("COMBINED.BAK", "earlier");
             fs.addLink("quillm.ans", "COMBINED.BAK");
         },
         {"x"},
         "\nUnable to open QUILLM.ANS: it is the same file as COMBINED.BAK\n",
         1},
        {"another run holds the directory, MAINT.TMP left over too",
         [](MemoryFileSystem& fs) {
             // The lock is tested before MAINT.TMP, so the status is 1 and not 255: while another
             // run is at work, a MAINT.TMP may be part of its swap and not a leftover.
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
             // The free space is shown in whole KB, rounded down: 5000 bytes are 4 KB. The need is
             // the 19 blocks counted below, 19 x 4 = 76 KB.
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
             // Mode 0664 lets the owner and the group write, but the runner is neither user 1 nor
             // in group 1; his only extra group is 2.
             fs.setOwnerAndMode("USERS.BBS", 0664, 1, 1);
             fs.runAs(65534, 65534, {2});
         },
         {"x"},
         "\nUnable to start: USERS.BBS belongs to user1:group1 and the files this run creates "
         "would lock them out; run it as root, as user1 or as a member of group1\n",
         1},
        {"a member of the BBS's group, where the group may not write",
         [](MemoryFileSystem& fs) {
             // Here the runner is in group 1, but mode 0644 gives the group reading alone, so
             // membership does not help him.
             fs.setOwnerAndMode("USERS.BBS", 0644, 1, 1);
             fs.runAs(65534, 65534, {1});
         },
         {"x"},
         "\nUnable to start: USERS.BBS belongs to user1:group1 and the files this run creates "
         "would lock them out; run it as root, as user1 or as a member of group1\n",
         1},
        {"LASTREAD.BAK a symbolic link",
         [](MemoryFileSystem& fs) {
             // The link's target exists, so the refusal is due to the link itself and not to a
             // name that leads nowhere.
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
             // A directory of that name counts as much as a file. The status 255 shows that
             // MAINT.TMP is looked for before the inputs are opened, as the missing USERS.BBS
             // would give 1.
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
            // Each case gets a new file system and console, so that nothing of the previous one
            // can satisfy or spoil it.
            memory_ = MemoryFileSystem();
            if (windows) memory_.actAsWindows();
            screen_ = ScreenConsole();
            addUserBase({UserProfile{}, user("Data Hound", "11-01-90", 20, 9, 3)});
            // This comes after the user base is laid out, because the cases remove, cut or link
            // files that must already be there.
            c.setUp(memory_);
            // Taken after `setUp`, so that the case's own alterations belong to the expected
            // state. Names and contents are both kept: the comparison at the end notices a file
            // added, removed or rewritten.
            std::map<std::string, std::optional<std::string>> before;
            for (const auto& name : memory_.fileNames())
                before[name] = memory_.contents(name);
            // A mismatch does not end the loop; the label tells which case it came from.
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
    // These .BAK bytes came from no run of the program, so they go to UNRECORD and not to a folder
    // named after a run's date.
    EXPECT_EQ(memory_.contents("QUILLM.HIS/UNRECORD/USERS.BAK"), "last night's");
    EXPECT_EQ(memory_.contents("USERS.BAK"), base_.users);
    // Equal content would not show that the file is separate; a link count of 1 does.
    EXPECT_EQ(memory_.infoOf("USERS.BAK").links, 1u);
}

// Invariant 5: only outputs written, synced and closed without a failure are swapped.
TEST_F(RunTest, AFullDiskIsReportedAfterTheClosingScreenAndNothingIsSwapped) {
    // The run takes place twice. The first, without a failure, records the sequence of file calls
    // to find the position of the log's first write; the second, on an identical board, fails the
    // call at that position. This holds as long as both runs make the same calls in the same
    // order.
    addUserBase(exampleUsers());
    FaultyFileSystem counting(memory_);
    ASSERT_EQ(run({"Log"}, &counting), kExitDone);
    const auto& calls = counting.calls();
    // The log is written under its temporary name RATIO.LO$, and that is the name in the record.
    // If no such write were found, the position would lie past the last call, nothing would fail,
    // and the status check below would report it.
    const long firstWrite =
        std::find(calls.begin(), calls.end(), "write RATIO.LO$") - calls.begin();
    memory_ = MemoryFileSystem();
    addUserBase(exampleUsers());
    FaultyFileSystem faulty(memory_);
    faulty.failCall(firstWrite, ENOSPC);  // the log's header, its first write
    EXPECT_EQ(run({"Log"}, &faulty), kExitNotSwapped);
    // The message uses the report's final name, not the temporary one that was being written.
    EXPECT_EQ(screen_.err(), "\nUnable to write RATIO.LOG: No space left on device\n");
    // The failed write does not interrupt the reading of the users. It comes to light when the
    // outputs are finished, and the closing screen is shown before that result is reported.
    EXPECT_EQ(screen_.line(3), "                        Thanks for using QUILLMETER ...");
    EXPECT_EQ(generation(), "old");
}

// The files open normally and fail when read. Such a failure must not pass for the end of the
// file, or the run would swap in a user base cut short at that point.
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
        // A swap made and then undone would also leave the old user base; an empty list of renames
        // shows that none was begun.
        EXPECT_TRUE(memory_.renames().empty()) << input;
    }
}

}  // namespace
}  // namespace quill::run_tests

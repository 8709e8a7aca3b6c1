// A night as a sysop runs it: what it writes, says and keeps, option by option.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

// The typical nightly run over the five users: every file of the directory afterwards.
TEST_F(EndToEnd, TheTypicalRun) {
    addUserBase(exampleUsers());
    Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, stdoutOfRun(kTypicalShown, kTypicalDone));

    auto after = files();
    // The record names the .BAK files by their identity and times: the run's own.
    const auto record = parseGenerationRecord(after["QUILLM.GEN"]);
    // Stops the test here if the record cannot be parsed, because the next lines dereference the
    // result.
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, GenerationRecord::State::kPreviousGeneration);
    EXPECT_EQ(record->swapDate, "1990-11-06");
    // The first backup is USERS.BAK with the five users from before the run: 5 * 158 = 790 bytes.
    EXPECT_EQ(record->backups[0].size, 5u * 158u);
    after.erase("QUILLM.GEN");
    EXPECT_EQ(after, typicalRunFiles());
}

// Two runs in a row over a generated base. The first changes no record, so the live files and the
// backups must both equal the input; the second changes levels, and its backup must be what the
// first run left live.
TEST_F(EndToEnd, PassThroughKeepsTheGeneratedUserBaseAndASecondRunSwapsBack) {
    ASSERT_EQ(std::system((std::string(MAKE_USERBASE_BINARY) + " " + dir_.string() +
                           " --users 400 --seed 7 --today 1990-11-06 --all-stay 1")
                              .c_str()),
              0);
    auto before = files();
    // Some argument is needed to get a run at all, since without one the program only shows its
    // syntax.
    Outcome first = run({"X"});
    EXPECT_EQ(first.status, 0) << first.err;
    auto after = files();
    for (const char* name : {"USERS", "LASTREAD", "COMBINED"}) {
        // Indexing a map with a missing name yields an empty string, so a file that was not
        // written compares as empty instead of stopping the test.
        EXPECT_EQ(after[std::string(name) + ".BBS"], before[std::string(name) + ".BBS"]) << name;
        EXPECT_EQ(after[std::string(name) + ".BAK"], before[std::string(name) + ".BBS"]) << name;
    }
    // No temporary file may remain after the swap, and no log is written unless Log is given.
    EXPECT_EQ(after.count("MAINT.TMP"), 0u);
    EXPECT_EQ(after.count("RATIO.LOG"), 0u);
    // Proves that the generator wrote all 400 records (63,200 bytes), so the USERS comparisons
    // above did not match two empty strings.
    EXPECT_EQ(before["USERS.BBS"].size(), 400u * 158u);

    Outcome second = run({"Ram2", "Lnor30"});
    EXPECT_EQ(second.status, 0) << second.err;
    auto third = files();
    EXPECT_EQ(third["USERS.BAK"], before["USERS.BBS"]);  // what the first run wrote
    EXPECT_NE(third["USERS.BBS"], before["USERS.BBS"]);
}

TEST_F(EndToEnd, NoArgumentShowsTheSyntaxAndChangesNoFile) {
    addUserBase(exampleUsers());
    auto before = files();
    Outcome o = run({});
    EXPECT_EQ(o.status, 0);
    // Searching backwards from position 0 can only match at the very start, so this is a prefix
    // test: the banner and the first syntax line are fixed, the rest of the help text is free to
    // change.
    EXPECT_EQ(
        o.out.rfind(std::string(kBanner) + "\nSyntax:\n " + QUILLMETER_BINARY + " Ram3 Llow10", 0),
        0u);
    EXPECT_EQ(files(), before);
}

TEST_F(EndToEnd, ATrailingFragmentIsNoUserAndIsSaid) {
    addUserBase(exampleUsers());
    // Every file gets a tail shorter than one of its records, for instance 100 bytes against 158
    // in USERS.BBS and 24 against 25 in COMBINED.BBS.
    writeFile(dir_ / "USERS.BBS", base_.users + std::string(100, '\x33'));
    writeFile(dir_ / "LASTREAD.BBS", base_.lastRead + std::string(399, '\x44'));
    writeFile(dir_ / "COMBINED.BBS", base_.combined + std::string(24, '\x55'));
    // The dry run changes no file, so the real run below meets the same fragments. The text
    // searched for runs on into the LASTREAD.BBS line, which fixes the order of the messages too.
    const Outcome dry = run({"--dry-run"});
    EXPECT_NE(dry.out.find("changed; no file was changed\n"
                           "USERS.BBS ends in 100 bytes that are no whole record: the run would "
                           "leave them out of the new USERS.BBS and keep them in USERS.BAK\n"
                           "LASTREAD.BBS ends in 399 bytes"),
              std::string::npos)
        << dry.out;
    // The default limits delete none of the example users, so any difference in the new files
    // could only come from the fragments.
    Outcome o = run({"x"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err,
              "\nUSERS.BBS ended in 100 bytes that were no whole record: they are left out of "
              "the new USERS.BBS and kept in USERS.BAK\n"
              "\nLASTREAD.BBS ended in 399 bytes that were no whole record: they are left out of "
              "the new LASTREAD.BBS and kept in LASTREAD.BAK\n"
              "\nCOMBINED.BBS ended in 24 bytes that were no whole record: they are left out of "
              "the new COMBINED.BBS and kept in COMBINED.BAK\n");
    // Only whole records were read; the fragment stays with the previous generation.
    EXPECT_EQ(files()["USERS.BAK"], base_.users + std::string(100, '\x33'));
    // The live file drops from 890 to 790 bytes, which is exactly the five whole records, while
    // the backup above keeps all 890.
    EXPECT_EQ(files()["USERS.BBS"], base_.users);
    EXPECT_EQ(files()["COMBINED.BBS"], base_.combined);
}

// With no users the run still succeeds, swaps empty files and writes both bulletins and the log.
TEST_F(EndToEnd, AnEmptyUserBase) {
    addUserBase({});
    Outcome o = run({"Log"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto after = files();
    EXPECT_EQ(after["USERS.BBS"], "");
    EXPECT_EQ(after["USERS.BAK"], "");
    EXPECT_EQ(after["quillm.asc"], golden("empty_bulletin.asc"));
    EXPECT_EQ(after["quillm.ans"], golden("empty_bulletin.ans"));
    const std::string& log = after["RATIO.LOG"];
    // The last 8 bytes are the year, its line end and an empty line, so no user line follows the
    // heading. On a log shorter than that the subtraction wraps round and substr throws, which
    // fails the test.
    EXPECT_EQ(log.substr(log.size() - 8), "1990\r\n\r\n");
}

// Each keyword through what a sysop sees of it afterwards, over three users seen on 6 November
// 1990: a heavy lurker (40 calls, 8 messages, level 20), a poster (10 calls, 20 messages) and
// an old caller (last call in January 1990, level 5, flag B3 set).
TEST_F(EndToEnd, EachOptionThroughItsVisibleEffect) {
    // The ratio is calls divided by messages: 9 / 3 = 3.00 here, 40 / 8 = 5.00 for the lurker and
    // 10 / 20 = 0.50 for the poster. From 15 January to 6 November are 295 days, so Del30 removes
    // this user, while under Del999 only the level limit can: Kil5 takes level 5, Kil4 does not.
    UserProfile oldCaller = user("Old Caller", "01-15-90", 5, 9, 3);
    // The index picks the flag set (0 is A, 1 is B) and the bit is the flag number less one: B3 is
    // bit 2, or 0x04.
    oldCaller.flags[1] = 0x04;  // B3
    const std::vector<UserProfile> users = {user("Lurker", "11-01-90", 20, 40, 8),
                                            user("Poster", "11-05-90", 20, 10, 20), oldCaller};
    // What one run left behind, copied out of the directory, with readers for the parts that the
    // cases look at. A file that does not exist makes at() throw, which fails the case.
    struct Seen {
        int status;
        std::string out;
        std::map<std::string, std::string> files;
        std::int16_t level(std::size_t index) const {
            UserRecord r;
            const std::string& u = files.at("USERS.BBS");
            // A deleted user shortens the file, so an index past its end gives a value no case
            // expects instead of a read beyond the data. Index 2 needs at least 3 * 158 = 474
            // bytes.
            if (u.size() < (index + 1) * kUserRecordSize) return -9999;
            std::memcpy(r.bytes.data(), u.data() + index * kUserRecordSize, kUserRecordSize);
            return r.level();
        }
        // The index must be below usersLeft(), as there is no range check here. The four sets lie
        // in consecutive bytes, so set 3 of user 1 is at 158 + kFlagsOffset + 3.
        std::uint8_t flagByte(std::size_t index, int set) const {
            return static_cast<std::uint8_t>(
                files.at("USERS.BBS")[index * kUserRecordSize + kFlagsOffset + set]);
        }
        std::size_t usersLeft() const { return files.at("USERS.BBS").size() / kUserRecordSize; }
        // Counts line ends: the frame alone has 8, and each user shown as a bar adds one.
        std::size_t bulletinLines() const {
            const std::string& b = files.at("quillm.asc");
            return static_cast<std::size_t>(std::count(b.begin(), b.end(), '\n'));
        }
    };
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const Seen&)> expect;
    };
    // Each case starts from the same three users, so the indexes 0, 1 and 2 are the lurker, the
    // poster and the old caller. They hold only while nobody before them is deleted, which is why
    // the deleting cases check the number of users left and not their levels.
    const Case cases[] = {
        {{"x"},
         [](const Seen& s) {
             EXPECT_EQ(s.usersLeft(), 3u);      // defaults: nobody old enough, no negative level
             EXPECT_EQ(s.bulletinLines(), 8u);  // frame only: no ratio above 9
             EXPECT_EQ(s.files.count("RATIO.LOG"), 0u);
         }},
        {{"Ram3"},
         [](const Seen& s) { EXPECT_EQ(s.bulletinLines(), 10u); }},  // bars: 5.00 and 3.00
        {{"Ram3", "Llow10"},
         [](const Seen& s) {
             // 5.00 exceeds the limit of 3, so Llow10 applies; 0.50 lies well within it and earns
             // the higher level.
             EXPECT_EQ(s.level(0), 10);  // above the limit
             EXPECT_EQ(s.level(1), 50);  // within, bonus by default
         }},
        {{"Lnor25", "Ram10"},
         [](const Seen& s) {
             // With the limit raised to 10, the ratios 5.00 and 3.00 are both within it but not
             // low enough for the bonus, so these two users get the normal level.
             EXPECT_EQ(s.level(0), 25);
             EXPECT_EQ(s.level(2), 25);
         }},
        {{"Lvip60", "Ram3"}, [](const Seen& s) { EXPECT_EQ(s.level(1), 60); }},
        {{"Ram3", "FnorD4", "FlowC5"},
         [](const Seen& s) {
             // C5 is bit 4 of set 2, 0x10, and D4 is bit 3 of set 3, 0x08. Checking the other set
             // of each user as well shows that only the flag for that user's class was turned on.
             EXPECT_EQ(s.flagByte(0, 2), 0x10);  // the lurker: C5 on
             EXPECT_EQ(s.flagByte(0, 3), 0x00);
             EXPECT_EQ(s.flagByte(1, 3), 0x08);  // the poster: D4 on
             EXPECT_EQ(s.flagByte(1, 2), 0x00);
         }},
        {{"FvipB3", "Lnor30"},
         [](const Seen& s) {
             EXPECT_EQ(s.level(2), 5);  // exempt: untouched, and not shown on the console
             EXPECT_EQ(s.level(0), 30);
             // The lines carry level 20, the one from before the run, although the lurker is
             // stored with 30 afterwards. The two levels changed are the lurker's and the
             // poster's. The count of 0 earlier generations holds because each case starts in an
             // empty directory.
             EXPECT_EQ(s.out,
                       stdoutOfRun(userLine("Lurker", 20, "5.00") + userLine("Poster", 20, "0.50"),
                                   "\nDone: 3 users read, 0 deleted (0 security level too low, 0 "
                                   "too many days since the last call, 0 both), 2 levels changed, "
                                   "0 users' flags changed; USERS.BBS, LASTREAD.BBS and "
                                   "COMBINED.BBS now hold 3 users\nKept: the user base as it was "
                                   "before this run in USERS.BAK, LASTREAD.BAK and COMBINED.BAK, "
                                   "and 0 earlier in QUILLM.HIS\n"));
         }},
        {{"Del30"}, [](const Seen& s) { EXPECT_EQ(s.usersLeft(), 2u); }},
        {{"Kil5", "Del999"}, [](const Seen& s) { EXPECT_EQ(s.usersLeft(), 2u); }},
        {{"Kil4"}, [](const Seen& s) { EXPECT_EQ(s.usersLeft(), 3u); }},
        // Beyond the 16-bit range is held at 32767 days: nobody is deleted for inactivity.
        {{"Del40000"}, [](const Seen& s) { EXPECT_EQ(s.usersLeft(), 3u); }},
        {{"Del-5"}, [](const Seen& s) { EXPECT_EQ(s.usersLeft(), 0u); }},
        {{"Log", "Del30"},
         [](const Seen& s) {
             const std::string& log = s.files.at("RATIO.LOG");
             EXPECT_NE(
                 log.find(
                     "\r\nOld Caller                 > Too many days since last call - Deleted"),
                 std::string::npos);
             EXPECT_NE(log.find("\r\nLurker                     - Level:    20 - Ratio :    5.00"),
                       std::string::npos);
         }},
    };
    // The directory is rebuilt for each case, since a run leaves changed levels, backups and a
    // record that would affect the next one.
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(users);
        Outcome o = run(c.arguments);
        Seen seen{o.status, o.out, files()};
        std::string label;
        for (const auto& a : c.arguments)
            label += a + " ";
        // The checks inside the cases carry no label of their own; this adds the arguments to each
        // failure reported until the end of the iteration.
        SCOPED_TRACE(label);
        EXPECT_EQ(o.status, 0) << o.err;
        c.expect(seen);
    }
}

TEST_F(EndToEnd, AReaderOfStandardOutputThatHasGoneChangesNothingOfTheRun) {
    addUserBase(exampleUsers());
    // The command is put together here because runProgram does not set the clock by itself. With
    // "@", faketime starts the clock at the given time and lets it run on; Del30 counts days from
    // that date.
    Outcome o = runProgram(
        dir_, {"faketime", "-f", std::string("@") + kFakeTime, QUILLMETER_BINARY, "Ram3", "Del30"},
        root_, true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    // The lost output is neither reported nor fatal: the new files still have to be swapped in.
    EXPECT_TRUE(swapped(files(), base_));
}

// The tool the README points to for sample boards says how to use it, and refuses what it
// cannot take.
TEST_F(EndToEnd, TheSampleBoardToolSaysHowToUseIt) {
    const Outcome help = runProgram(dir_, {MAKE_USERBASE_BINARY, "--help"}, root_);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: make_userbase DIR [--users N]", 0), 0u) << help.out;
    // Numbers and dates must be valid to their last character, so 5x and 2027-1-5x are refused.
    // 2027 is no leap year, so 29 February is refused although it is well formed.
    const std::pair<std::vector<std::string>, std::string> refused[] = {
        {{".", "--users"}, "make_userbase: --users needs a value\n"},
        {{".", "--users", "5x"}, "make_userbase: --users needs a number of users, not 5x\n"},
        {{".", "--seed", "-1"}, "make_userbase: --seed needs a number, not -1\n"},
        {{".", "--today", "2027-1-5x"},
         "make_userbase: --today needs a date as YYYY-MM-DD, not 2027-1-5x\n"},
        {{".", "--today", "2027-02-29"},
         "make_userbase: --today needs a date as YYYY-MM-DD, not 2027-02-29\n"},
        {{".", "--colour", "red"}, "make_userbase: unknown option --colour\n"},
        {{}, "make_userbase: no directory given\n"},
    };
    for (const auto& [arguments, error] : refused) {
        std::vector<std::string> argv = {MAKE_USERBASE_BINARY};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        const Outcome o = runProgram(dir_, argv, root_);
        EXPECT_EQ(o.status, 2) << error;
        // Only the start of standard error is compared, so the tool may print more after the
        // message.
        EXPECT_EQ(o.err.substr(0, error.size()), error);
        // The arguments must be checked before anything is written: a refused call leaves no user
        // base behind.
        EXPECT_FALSE(fs::exists(dir_ / "USERS.BBS")) << error;
    }
    // Without --today the last calls count back from today: a default run deletes no one for
    // inactivity who called within the last 1000 days.
    const Outcome made =
        runProgram(dir_, {MAKE_USERBASE_BINARY, ".", "--users", "50", "--all-stay", "1"}, root_);
    ASSERT_EQ(made.status, 0) << made.err;
    // The tool dated the last calls from the real day, so the program has to count from that day
    // too; nullptr takes the place of the fixed time of the other runs.
    const Outcome dry = run({"--dry-run", "Pass"}, nullptr);
    EXPECT_NE(dry.out.find("50 users read, 0 deleted (0 security level too low, 0 too many days"),
              std::string::npos)
        << dry.out;
}

// The run replaces the live files by other files, so an access list survives only if it is carried
// over to the file that takes the name. Two of the three files get one, and the third shows that
// none is added where there was none.
TEST_F(EndToEnd, AnAccessListOnTheUserBaseSurvivesTheSwap) {
    addUserBase(exampleUsers());
    // The user is given as a number, so no account with that number has to exist.
    if (std::system(("setfacl -m u:4242:rw '" + (dir_ / "USERS.BBS").string() + "' '" +
                     (dir_ / "LASTREAD.BBS").string() + "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "setfacl is missing, or the file system keeps no ACLs";
    // Returns the raw attribute, or an empty string if it cannot be read, which includes a file
    // without a list. A list of five entries takes 4 + 5 * 8 = 44 bytes, far below the 512
    // provided.
    auto acl = [this](const char* name) {
        char value[512];
        const ssize_t n =
            getxattr((dir_ / name).c_str(), "system.posix_acl_access", value, sizeof value);
        return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
    };
    const std::string users = acl("USERS.BBS"), lastRead = acl("LASTREAD.BBS");
    // Without this check two failed reads would compare as equal below and the test would prove
    // nothing.
    ASSERT_NE(users, "");
    ASSERT_EQ(run({"Ram3", "Del30"}).status, 0);
    EXPECT_EQ(acl("USERS.BBS"), users);  // the rewritten file, formerly USERS.BAK
    EXPECT_EQ(acl("LASTREAD.BBS"), lastRead);
    EXPECT_EQ(acl("COMBINED.BBS"), "");
    EXPECT_EQ(acl("USERS.BAK"), users);  // the previous file, renamed with its own
}

}  // namespace
}  // namespace quill::e2e

// --restore: the generation a completed run left, put back with the same swap, or refused.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

// Each test here takes a snapshot of the whole directory, runs the program and compares the
// directory again, so a stray, missing or altered file fails it as surely as a wrong message. A
// restore is an exchange: the live and .BAK files of each pair trade places, which is why a second
// restore leads back to the state after the run. The example run takes the base from 5 users to 3,
// so the counts in the messages tell the two generations apart.
TEST_F(EndToEnd, RestorePutsThePreviousGenerationBackAndASecondRestoreUndoesIt) {
    addUserBase(exampleUsers());
    const auto original = files();
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20", "Del30", "Kil5"}).status, 0);
    const auto afterRun = files();
    // The run must really have changed USERS.BBS, or the comparisons after the restore would hold
    // even if nothing had been exchanged.
    ASSERT_NE(afterRun.at("USERS.BBS"), original.at("USERS.BBS"));

    Outcome dry = run({"--restore", "--dry-run"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, std::string(kBanner) +
                           "Dry run: --restore would put back the previous user base of 5 users "
                           "in place of the current one of 3 users; no file was changed\n");
    EXPECT_EQ(files(), afterRun);

    // A policy argument beside --restore is accepted but not applied: the restored files must
    // equal the originals byte for byte.
    Outcome o = run({"--restore", "Ram9"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::string(kBanner) +
                         "Restored the previous user base of 5 users; the one it replaced, of 3 "
                         "users, is now in the .BAK files\n");
    auto restored = files();
    for (const char* pair : {"USERS", "LASTREAD", "COMBINED"}) {
        const std::string live = std::string(pair) + ".BBS", backup = std::string(pair) + ".BAK";
        EXPECT_EQ(restored.at(live), original.at(live)) << live;
        EXPECT_EQ(restored.at(backup), afterRun.at(live)) << backup;
    }
    EXPECT_EQ(restored.at("quillm.asc"), afterRun.at("quillm.asc"));  // reports untouched

    ASSERT_EQ(run({"--restore"}).status, 0);
    // The same files; the record now says the live files are a generation a restore brought
    // back, of the run of 1990-11-06.
    auto back = files();
    const std::string record = back.at("QUILLM.GEN");
    EXPECT_NE(record.find("\r\nlive: 1990-11-06\r\n"), std::string::npos) << record;
    // The record is left out on both sides because its text differs after a restore; every other
    // file has to match the state right after the run.
    back.erase("QUILLM.GEN");
    auto expected = afterRun;
    expected.erase("QUILLM.GEN");
    EXPECT_EQ(back, expected);
}

// Each case damages or blocks a finished run in one way, then expects an exact message, an exact
// exit status and an unchanged directory. Refusals before the first rename end with 1; the failure
// in the middle of the swap, which has to be rolled back, ends with 255.
TEST_F(EndToEnd, ARestoreThatCannotBeDoneChangesNothingOrIsRolledBack) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> setUp;
        std::vector<std::string> prefix;  // a command the program runs under
        std::string error;
        int status;
    };
    // The COMBINED.BAK case cuts the file to 4 * 25 = 100 bytes where five users need 125. In the
    // rename case strace fails only the fifth renameat2 call, so four renames have already been
    // done and the later ones that undo them can succeed. Its own output goes to /dev/null, as
    // standard error is compared in full.
    const Case cases[] = {
        {"LASTREAD.BAK missing",
         [](const fs::path& d) { fs::remove(d / "LASTREAD.BAK"); },
         {},
         "\nUnable to open LASTREAD.BAK: No such file or directory\n",
         1},
        {"COMBINED.BAK one record short",
         [](const fs::path& d) { fs::resize_file(d / "COMBINED.BAK", std::uintmax_t{4} * 25); },
         {},
         "\nUnable to restore: COMBINED.BAK has changed since the run that left it\n",
         1},
        {"USERS.BBS another name of USERS.BAK",
         [](const fs::path& d) {
             // The name has to be free first, since a hard link cannot be created over an existing
             // file.
             fs::remove(d / "USERS.BBS");
             fs::create_hard_link(d / "USERS.BAK", d / "USERS.BBS");
         },
         {},
         "\nUnable to open USERS.BBS: it is the same file as USERS.BAK\n",
         1},
        {"another run holds the directory",
         [](const fs::path&) {},
         {"flock"},
         "\nUnable to start: another run of quillmeter is using this directory\n",
         1},
        {"the fifth rename fails",
         [](const fs::path&) {},
         {"strace", "-qq", "-o", "/dev/null", "-e", "trace=renameat2", "-e",
          "inject=renameat2:error=EIO:when=5"},
         "\nUnable to rename LASTREAD.BAK to LASTREAD.BBS: Input/output error\n"
         "\nEvery rename was undone: USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they "
         "were\n",
         255},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        ASSERT_EQ(run({"Ram3", "Del30", "Kil5"}).status, 0);
        c.setUp(dir_);
        // Taken after the damage, so that the damage belongs to the state the program must leave
        // alone.
        const auto before = files();
        std::vector<std::string> argv = c.prefix;
        std::optional<DirectoryLockHolder> holder;
        // "flock" is only a marker and is never executed: the test itself holds the directory
        // through the holder, and the emptied argv makes the program run directly. The holder is
        // declared inside the loop, so it lasts until the checks of this case are done and is gone
        // before the next case removes the directory.
        if (!argv.empty() && argv[0] == "flock") {
            holder.emplace(dir_);
            argv.clear();
        }
        argv.push_back(QUILLMETER_BINARY);
        argv.push_back("--restore");
        const Outcome o = runProgram(dir_, argv, root_);
        EXPECT_EQ(o.status, c.status) << c.label;
        EXPECT_EQ(o.err, c.error) << c.label;
        EXPECT_EQ(o.out, kBanner) << c.label;
        EXPECT_EQ(files(), before) << c.label;
    }
}

// Only a generation that a completed swap displaced is put back: anything else the .BAK files
// may hold (an unfinished rewrite, one never applied, a file edited since) is refused.
TEST_F(EndToEnd, ARestoreTakesBackOnlyWhatACompletedRunLeft) {
    // Shared by three cases: a missing record, a file in another format and a record cut short all
    // count as no record.
    const std::string noRecord =
        "\nUnable to restore: no record that the .BAK files hold the user base from before a "
        "completed run (QUILLM.GEN)\n";
    struct Case {
        const char* label;
        std::function<void()> setUp;
        std::string error;
    };
    const Case cases[] = {
        {"no record", [&] { fs::remove(dir_ / "QUILLM.GEN"); }, noRecord},
        {"a board that kept nothing yet",
         [&] {
             // With the backups gone as well as the record there is nothing to doubt, so the
             // message differs from the one for a missing record beside existing .BAK files.
             for (const char* name : {"QUILLM.GEN", "USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK"})
                 fs::remove(dir_ / name);
         },
         "\nUnable to restore: no earlier user base is kept here yet\n"},
        {"a file of another program",
         [&] { writeFile(dir_ / "QUILLM.GEN", "[generations]\r\nlast=USERS.BAK\r\n"); }, noRecord},
        {"a torn record", [&] { fs::resize_file(dir_ / "QUILLM.GEN", 100); }, noRecord},
        {"USERS.BAK edited by hand",
         [&] {
             // Opening for both reading and writing keeps the contents; writing alone would
             // truncate the file. One byte is replaced, so the size stays the same and cannot give
             // the edit away. The stream closes at the end of the lambda, before the snapshot is
             // taken.
             std::fstream f(dir_ / "USERS.BAK", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(1);
             f.put('X');
         },
         "\nUnable to restore: USERS.BAK has changed since the run that left it\n"},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        ASSERT_EQ(run({"Ram3", "Del30", "Kil5"}).status, 0) << c.label;
        c.setUp();
        const auto before = files();
        // The dry run comes first and must refuse exactly as the real restore does. Both are held
        // against the same snapshot, so a change made by either one shows.
        for (const char* mode : {"--dry-run", ""}) {
            // An empty mode stands for no second argument and is dropped here, so the program
            // never receives an empty string.
            const Outcome o = run(*mode ? std::vector<std::string>{"--restore", mode}
                                        : std::vector<std::string>{"--restore"});
            EXPECT_EQ(o.status, 1) << c.label << " " << mode;
            EXPECT_EQ(o.err, c.error) << c.label << " " << mode;
            EXPECT_EQ(o.out, kBanner) << c.label << " " << mode;
            EXPECT_EQ(files(), before) << c.label << " " << mode;
        }
    }
}

}  // namespace
}  // namespace quill::e2e

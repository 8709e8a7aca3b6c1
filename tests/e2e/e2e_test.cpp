// The built program as a sysop meets it: each case makes a scratch directory, writes the input
// files, runs the binary there with no terminal, standard input from /dev/null and the clock
// fixed by libfaketime at Tuesday 6 November 1990 02:30:05 UTC, then compares every file in
// the directory, the output, the error stream and the exit status.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <thread>

#include "app/version.h"
#include "support/golden.h"
#include "support/held_program.h"
#include "support/program_run.h"
#include "support/scratch_directory.h"
#include "support/typical_run.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::asString;
using testing::exampleBulletin;
using testing::exampleUsers;
using testing::golden;
using testing::kTypicalPolicy;
using testing::makeConfig;
using testing::makeEntry;
using testing::makeUserBase;
using testing::Outcome;
using testing::readFile;
using testing::runProgram;
using testing::snapshot;
using testing::typicalRunFiles;
using testing::user;
using testing::UserBaseImage;
using testing::UserProfile;
using testing::writeFile;

// The dates in the expected texts follow from this moment: the swap date 1990-11-06 in the record,
// and the days since a last call that Del counts. Callers put an "@" before it, with which
// faketime starts the clock at that time and lets it run on.
constexpr const char* kFakeTime = "1990-11-06 02:30:05";

// A test writes a board with addUserBase, takes files() as the state before, calls run() and
// compares the Outcome and a second files() with what it expects. GoogleTest makes a new fixture
// for each test, so no board is shared between them. Whatever a test needs beside the board, such
// as an strace log or a second node's folder, goes into root_, outside dir_, so that it never
// turns up in files().
class EndToEnd : public ::testing::Test {
  protected:
    // The members are initialised before this body runs, so dir_ already has its path. Tests that
    // go through several cases remove and create dir_ again themselves, while root_ stays for the
    // whole test.
    EndToEnd() { fs::create_directory(dir_); }

    // Writes the three record files in step, one record per user in each, and a CONFIG.RA naming
    // the display-file directory. The images stay in base_, so that a test can later compare the
    // .BAK files with what the run started from. It removes nothing: a second call on a used board
    // replaces the .BBS files and base_ but leaves .BAK files and the record in place.
    void addUserBase(const std::vector<UserProfile>& users, const std::string& directory = "") {
        base_ = makeUserBase(users);
        writeFile(dir_ / "USERS.BBS", base_.users);
        writeFile(dir_ / "LASTREAD.BBS", base_.lastRead);
        writeFile(dir_ / "COMBINED.BBS", base_.combined);
        writeFile(dir_ / "CONFIG.RA", makeConfig(directory));
    }

    // Builds the command as faketime -f @time program arguments and runs it with dir_ as its
    // working directory, with root_ to hold what is captured. A null fakeTime leaves the wrapper
    // out and the program sees the machine's own clock, as the sample board test needs for last
    // calls counted from today.
    Outcome run(const std::vector<std::string>& arguments, const char* fakeTime = kFakeTime) {
        std::vector<std::string> argv;
        if (fakeTime) argv = {"faketime", "-f", std::string("@") + fakeTime};
        argv.push_back(QUILLMETER_BINARY);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        return runProgram(dir_, argv, root_);
    }

    // Maps a path relative to the board, such as TXT/quillm.asc, to the bytes of the file. Being a
    // sorted map it can be compared whole with another snapshot, which catches files added,
    // changed and lost at once, and walked in name order.
    std::map<std::string, std::string> files() const { return snapshot(dir_); }

    // The board afresh, with the bulletins of last night, and its log with `log`: what a run
    // that stops must leave callers, rather than empty files.
    void startOverWithYesterdaysReports(bool log) {
        // The whole directory goes, so .BAK files, a record or a temporary left by the previous
        // case cannot influence the next. The bulletins get a text no run would write, which makes
        // a replaced or emptied report visible in a plain comparison.
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        writeFile(dir_ / "quillm.asc", "yesterday's plain bulletin");
        writeFile(dir_ / "quillm.ans", "yesterday's ANSI bulletin");
        if (log) writeFile(dir_ / "RATIO.LOG", "yesterday's log");
    }

    // The order of these members matters: root_ is initialised from scratch_ and dir_ from root_,
    // in the order of declaration. Moving scratch_ below them would have root_ read an object not
    // yet constructed.
    testing::ScratchDirectory scratch_{"quill-e2e-"};
    fs::path root_ = scratch_.path(), dir_ = root_ / "bbs";
    UserBaseImage base_;
};

// Printed first by a run, a dry run and a restore, so a run refused early leaves exactly this on
// standard output. It is a plain pointer: joining it with a literal needs the std::string() around
// it seen in the tests.
const char* const kBanner = "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n";
// Comes after the users shown and before the "Done" line. A run that fails while it writes
// RATIO.LOG has already printed it, which is why that one case of EveryFailureExit expects the
// closing screen together with status 1.
const char* const kClosing =
    "\n\n\t\t        Thanks for using QUILLMETER ...    \n\n\t\t Do not hesitate to send me your "
    "comments\n\n\n\n\n\n";

// A user's line as a night written to a log shows it.
std::string userLine(const char* name, int level, const char* ratio) {
    // With a name of up to 30 characters and numbers that fit their columns the line takes 77
    // characters, well within the buffer, and snprintf would cut a longer one rather than overrun
    // it. The level is the one before the run changes it: Night Owl is shown at 20 although the
    // typical policy lowers him to 10.
    char line[128];
    std::snprintf(line, sizeof line, "  > User : %-30s - Niveau : %5d - Ratio : %7s\n", name, level,
                  ratio);
    return line;
}

// The five example users as a run with no policy word examines them: every one is shown.
const std::string kFiveShown =
    userLine("Night Owl", 20, "5.00") + userLine("Data Hound", 20, "5.00") +
    userLine("Old Timer", 3, "5.00") + userLine("Silent Reader", 20, "1000.00") +
    userLine("Busy Poster", 20, "0.50");

// The typical policy over the five example users: the two it deletes are not shown.
const std::string kTypicalShown = userLine("Night Owl", 20, "5.00") +
                                  userLine("Silent Reader", 20, "1000.00") +
                                  userLine("Busy Poster", 20, "0.50");

// Data Hound is deleted for days alone and Old Timer for both reasons, so 0 + 1 + 1 = 2 go and 5 -
// 2 = 3 stay. Night Owl, Silent Reader and Busy Poster each change level and flags. Nothing is in
// QUILLM.HIS yet, as the first run on a board has no earlier generation to move there.
const char* const kTypicalDone =
    "\nDone: 5 users read, 2 deleted (0 security level too low, 1 too many days since the last "
    "call, 1 both), 3 levels changed, 3 users' flags changed; USERS.BBS, LASTREAD.BBS and "
    "COMBINED.BBS now hold 3 users\n"
    "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and COMBINED.BAK, "
    "and 0 earlier in QUILLM.HIS\n";

// Standard output of a night to a log: the banner, the users shown, the closing screen and,
// for a completed night, what it did.
std::string stdoutOfRun(const std::string& shown, const std::string& done) {
    return kBanner + shown + kClosing + done;
}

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
    ASSERT_TRUE(record);
    EXPECT_EQ(record->state, GenerationRecord::State::kPreviousGeneration);
    EXPECT_EQ(record->swapDate, "1990-11-06");
    // The size of USERS.BAK as displaced, with all five users at 158 bytes each, 790 in total. The
    // rewritten file of three users, 474 bytes, would mean that the record describes the wrong
    // side of the swap.
    EXPECT_EQ(record->backups[0].size, 5u * 158u);
    after.erase("QUILLM.GEN");
    EXPECT_EQ(after, typicalRunFiles());
}

TEST_F(EndToEnd, PassThroughKeepsTheGeneratedUserBaseAndASecondRunSwapsBack) {
    // The fixed seed and date make the same 400 users on each execution. With --all-stay 1, and
    // "X" being no option, the defaults delete and change nobody, so after the first run both the
    // .BBS and the .BAK files must equal the generated ones.
    ASSERT_EQ(std::system((std::string(MAKE_USERBASE_BINARY) + " " + dir_.string() +
                           " --users 400 --seed 7 --today 1990-11-06 --all-stay 1")
                              .c_str()),
              0);
    auto before = files();
    Outcome first = run({"X"});
    EXPECT_EQ(first.status, 0) << first.err;
    auto after = files();
    for (const char* name : {"USERS", "LASTREAD", "COMBINED"}) {
        EXPECT_EQ(after[std::string(name) + ".BBS"], before[std::string(name) + ".BBS"]) << name;
        EXPECT_EQ(after[std::string(name) + ".BAK"], before[std::string(name) + ".BBS"]) << name;
    }
    EXPECT_EQ(after.count("MAINT.TMP"), 0u);
    EXPECT_EQ(after.count("RATIO.LOG"), 0u);
    EXPECT_EQ(before["USERS.BBS"].size(), 400u * 158u);

    // The first run left two equal generations, so this one uses a policy that changes levels.
    // USERS.BAK must now be what was live a moment ago and USERS.BBS must differ, which shows that
    // the files really changed places again.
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
    // With 0 as its position rfind can match at the very start only, so this checks how the output
    // begins without fixing the rest. The syntax line shows the program by the path it was called
    // with.
    EXPECT_EQ(
        o.out.rfind(std::string(kBanner) + "\nSyntax:\n " + QUILLMETER_BINARY + " Ram3 Llow10", 0),
        0u);
    EXPECT_EQ(files(), before);
}

// Each way a run can stop early: its message, its status, and exactly what it leaves.
TEST_F(EndToEnd, EveryFailureExit) {
    // The fields with defaults are for the cases that get as far as examining users. When they are
    // left out the run must have stopped with the banner alone on standard output. error is the
    // whole error stream, not a part of it.
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> setUp;
        std::vector<std::string> arguments;
        std::string error;
        int status;
        std::vector<std::string> changed;  // files created or changed, sorted
        std::string shown = {};            // the users examined before the run stopped
        bool closingScreen = false;
    };
    // Returns a setup function that holds the name by value as a pointer. The callers pass string
    // literals, which live as long as the program, so the pointer is still good when the loop
    // below calls the function.
    auto remove = [](const char* name) {
        return [name](const fs::path& d) { fs::remove(d / name); };
    };
    auto directoryNamed = [](const char* name) {
        return [name](const fs::path& d) { fs::create_directory(d / name); };
    };
    // Ends in a newline because it usually closes the message. The case of the missing bulletin
    // directory cuts that newline off again, since there a second line with the translated path
    // follows.
    const std::string enoent = ": No such file or directory\n";
    const std::string symbolicLink =
        ": a symbolic link (the swap renames links, not the files they name)\n";
    const std::string leftOver =
        "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n";
    // Status 1 stands for a refusal that needs no recovery, and 255 in this table for MAINT.TMP
    // left by a swap. The names in the messages are the program's fixed upper-case ones, so the
    // file quillm.asc is reported as QUILLM.ASC whatever its real path is.
    const Case cases[] = {
        {"USERS.BBS missing",
         remove("USERS.BBS"),
         {"x"},
         "\nUnable to open USERS.BBS" + enoent,
         1,
         {}},
        {"LASTREAD.BBS missing",
         remove("LASTREAD.BBS"),
         {"x"},
         "\nUnable to open LASTREAD.BBS" + enoent,
         1,
         {}},
        {"COMBINED.BBS missing",
         remove("COMBINED.BBS"),
         {"x"},
         "\nUnable to open COMBINED.BBS" + enoent,
         1,
         {}},
        {"CONFIG.RA missing",
         remove("CONFIG.RA"),
         {"x"},
         "\nUnable to open CONFIG.RA" + enoent,
         1,
         {}},
        {"USERS.BAK a directory",
         directoryNamed("USERS.BAK"),
         {"x"},
         "\nUnable to open USERS.BAK: Is a directory\n",
         1,
         {}},
        {"LASTREAD.BAK a directory",
         directoryNamed("LASTREAD.BAK"),
         {"x"},
         "\nUnable to open LASTREAD.BAK: Is a directory\n",
         1,
         {}},
        {"COMBINED.BAK a directory",
         directoryNamed("COMBINED.BAK"),
         {"x"},
         "\nUnable to open COMBINED.BAK: Is a directory\n",
         1,
         {}},
        {"bulletin directory missing",
         [](const fs::path& d) { writeFile(d / "CONFIG.RA", makeConfig("TXT\\")); },
         {"x"},
         "\nUnable to open QUILLM.ASC" + enoent.substr(0, enoent.size() - 1) +
             "\nQUILLM.ASC is TXT/quillm.asc, in the display-file directory that CONFIG.RA "
             "names\n",
         1,
         {}},
        {"QUILLM.ANS a directory",
         directoryNamed("quillm.ans"),
         {"x"},
         "\nUnable to open QUILLM.ANS: Is a directory\n",
         1,
         {}},
        {"RATIO.LOG a directory",
         directoryNamed("RATIO.LOG"),
         {"Log"},
         "\nUnable to open RATIO.LOG: Is a directory\n",
         1,
         {}},
        {"MAINT.TMP a file",
         [](const fs::path& d) { writeFile(d / "MAINT.TMP", "left over"); },
         {"x"},
         leftOver,
         255,
         {}},
        {"MAINT.TMP a dangling link, USERS.BBS missing",
         [](const fs::path& d) {
             // The link points nowhere, so a check that follows links would report no such file.
             // It must count as a leftover all the same. USERS.BBS is missing as well, and the
             // message is still about MAINT.TMP, so that check comes before the user base is
             // opened.
             fs::create_symlink("nowhere", d / "MAINT.TMP");
             fs::remove(d / "USERS.BBS");
         },
         {"x"},
         leftOver,
         255,
         {}},
        {"USERS.BAK a symbolic link to USERS.BBS",
         [](const fs::path& d) { fs::create_symlink("USERS.BBS", d / "USERS.BAK"); },
         {"x"},
         "\nUnable to open USERS.BAK" + symbolicLink,
         1,
         {}},
        {"all three .BAK files symbolic links to their .BBS files",
         [](const fs::path& d) {
             // Each link makes a .BAK name lead to its own live file, so opening it for writing
             // would empty the data about to be read. The run stops at the first of the three and
             // names USERS.BAK alone.
             for (const char* pair : {"USERS", "LASTREAD", "COMBINED"})
                 fs::create_symlink(std::string(pair) + ".BBS", d / (std::string(pair) + ".BAK"));
         },
         {"x"},
         "\nUnable to open USERS.BAK" + symbolicLink,
         1,
         {}},
        {"USERS.BBS a symbolic link to the user base kept elsewhere",
         [](const fs::path& d) {
             // The records can be read through this link, but the swap works by renaming: it would
             // move the link to USERS.BAK and leave the file in data/ where it is. So the live
             // file is refused too, not just a linked backup.
             fs::create_directory(d / "data");
             fs::rename(d / "USERS.BBS", d / "data" / "USERS.BBS");
             fs::create_symlink("data/USERS.BBS", d / "USERS.BBS");
         },
         {"x"},
         "\nUnable to open USERS.BBS" + symbolicLink,
         1,
         {}},
        {"COMBINED.BAK a symbolic link to a file elsewhere",
         [](const fs::path& d) {
             writeFile(d / "old.bak", "kept");
             fs::create_symlink("old.bak", d / "COMBINED.BAK");
         },
         {"x"},
         "\nUnable to open COMBINED.BAK" + symbolicLink,
         1,
         {}},
        {"LASTREAD.BAK a device node",
         [](const fs::path& d) {
             // On Linux major 1, minor 3 is the null device, and making such a node takes
             // privilege. The name is then neither a link nor a directory, so it reaches the check
             // for a regular file.
             mknod((d / "LASTREAD.BAK").c_str(), S_IFCHR | 0666, makedev(1, 3));
         },
         {"x"},
         "\nUnable to open LASTREAD.BAK: not a regular file\n",
         1,
         {}},
        {"USERS.BAK a hard link of USERS.BBS",
         [](const fs::path& d) { fs::create_hard_link(d / "USERS.BBS", d / "USERS.BAK"); },
         {"x"},
         "\nUnable to open USERS.BAK: it is the same file as USERS.BBS\n",
         1,
         {}},
        {"RATIO.LOG a hard link of CONFIG.RA",
         [](const fs::path& d) { fs::create_hard_link(d / "CONFIG.RA", d / "RATIO.LOG"); },
         {"Log"},
         "\nUnable to open RATIO.LOG: it is the same file as CONFIG.RA\n",
         1,
         {}},
        {"the plain bulletin's path names USERS.BBS",
         [](const fs::path& d) {
             // The trailing backslash makes TXT the directory for the bulletins, and the link
             // there leads back to the board's USERS.BBS. The two paths look unrelated, so the
             // program has to compare the files themselves to see that the bulletin would
             // overwrite the user base.
             writeFile(d / "CONFIG.RA", makeConfig("TXT\\"));
             fs::create_directory(d / "TXT");
             fs::create_symlink("../USERS.BBS", d / "TXT" / "quillm.asc");
         },
         {"x"},
         "\nUnable to open QUILLM.ASC: it is the same file as USERS.BBS\n",
         1,
         {}},
        {"USERS.BBS a named pipe",
         [](const fs::path& d) {
             // An ordinary open of a pipe for reading waits until somebody opens it for writing,
             // and nobody does here. Getting the message at all shows that the kind of file is
             // found out without waiting on it.
             fs::remove(d / "USERS.BBS");
             mkfifo((d / "USERS.BBS").c_str(), 0644);
         },
         {"x"},
         "\nUnable to open USERS.BBS: not a regular file\n",
         1,
         {}},
        {"LASTREAD.BBS a link to /dev/zero",
         [](const fs::path& d) {
             // Reading /dev/zero never reaches an end, so a run that trusted the name would copy
             // for ever. The link is noticed first, hence the message about a symbolic link and
             // not the one about a regular file.
             fs::remove(d / "LASTREAD.BBS");
             fs::create_symlink("/dev/zero", d / "LASTREAD.BBS");
         },
         {"x"},
         "\nUnable to open LASTREAD.BBS" + symbolicLink,
         1,
         {}},
        {"COMBINED.BBS a directory",
         [](const fs::path& d) {
             fs::remove(d / "COMBINED.BBS");
             fs::create_directory(d / "COMBINED.BBS");
         },
         {"x"},
         "\nUnable to open COMBINED.BBS: not a regular file\n",
         1,
         {}},
        {"CONFIG.RA a named pipe",
         [](const fs::path& d) {
             fs::remove(d / "CONFIG.RA");
             mkfifo((d / "CONFIG.RA").c_str(), 0644);
         },
         {"x"},
         "\nUnable to open CONFIG.RA: not a regular file\n",
         1,
         {}},
        {"USERS.BAK a named pipe nobody reads",
         [](const fs::path& d) { mkfifo((d / "USERS.BAK").c_str(), 0644); },
         {"x"},
         "\nUnable to open USERS.BAK: not a regular file\n",
         1,
         {}},
        {"USERS.BAK a link to /dev/full",
         [](const fs::path& d) { fs::create_symlink("/dev/full", d / "USERS.BAK"); },
         {"x"},
         "\nUnable to open USERS.BAK" + symbolicLink,
         1,
         {}},
        {"RATIO.LOG a link to /dev/full",
         [](const fs::path& d) { fs::create_symlink("/dev/full", d / "RATIO.LOG"); },
         {"Log"},
         "\nUnable to write RATIO.LOG: No space left on device\n",
         1,
         // The files the stopped run created are removed again.
         {},
         kFiveShown,
         true},
        {"LASTREAD.BBS short",
         [](const fs::path& d) { fs::resize_file(d / "LASTREAD.BBS", 4 * 400 + 399); },
         {"x"},
         "\nUnable to read LASTREAD.BBS: fewer records than USERS.BBS\n",
         1,
         {}},
        {"COMBINED.BBS short",
         [](const fs::path& d) { fs::resize_file(d / "COMBINED.BBS", std::uintmax_t{4} * 25); },
         {"x"},
         "\nUnable to read COMBINED.BBS: fewer records than USERS.BBS\n",
         1,
         {}},
        {"LASTREAD.BBS longer",
         [](const fs::path& d) { fs::resize_file(d / "LASTREAD.BBS", std::uintmax_t{6} * 400); },
         {"x"},
         "\nUnable to read LASTREAD.BBS: more records than USERS.BBS\n",
         1,
         {}},
        {"COMBINED.BBS longer",
         [](const fs::path& d) { fs::resize_file(d / "COMBINED.BBS", std::uintmax_t{6} * 25); },
         {"x"},
         "\nUnable to read COMBINED.BBS: more records than USERS.BBS\n",
         1,
         {}},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        c.setUp(dir_);
        // Taken after setUp, so that the damage done by the case itself is not counted as a
        // change. Only what the program does afterwards can end up in the changed list.
        const auto before = files();
        Outcome o = run(c.arguments);
        EXPECT_EQ(o.status, c.status) << c.label;
        EXPECT_EQ(o.err, c.error) << c.label;
        const std::string closing = c.closingScreen ? kClosing : "";
        EXPECT_EQ(o.out, kBanner + c.shown + closing) << c.label;
        const auto after = files();
        std::vector<std::string> changed;
        // Collects the names that are new or have other bytes. The map is walked in name order, so
        // the list comes out sorted and can be compared with the case's list directly. Lost files
        // are not seen here, which is why the second loop goes through the earlier snapshot.
        for (const auto& [name, bytes] : after) {
            auto it = before.find(name);
            if (it == before.end() || it->second != bytes) changed.push_back(name);
        }
        for (const auto& [name, bytes] : before) {
            EXPECT_TRUE(after.count(name)) << c.label << ": " << name << " is gone";
        }
        EXPECT_EQ(changed, c.changed) << c.label;
        // A run that stops at an open has written nothing yet: what it created is empty.
        if (c.error.rfind("\nUnable to open ", 0) == 0) {
            for (const auto& name : changed)
                EXPECT_EQ(after.at(name), "") << c.label << ": " << name;
        }
        // Some cases remove a .BBS file or put something else in its place, so presence is
        // compared first and the bytes only where the file was there before. Without that
        // condition at() would throw for a missing name.
        for (const char* live : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"}) {
            EXPECT_EQ(after.count(live), before.count(live)) << c.label << " " << live;
            if (before.count(live)) {
                EXPECT_EQ(after.at(live), before.at(live)) << c.label;
            }
        }
    }
}

TEST_F(EndToEnd, ATrailingFragmentIsNoUserAndIsSaid) {
    addUserBase(exampleUsers());
    // A record takes 158 bytes in USERS.BBS, 400 in LASTREAD.BBS and 25 in COMBINED.BBS. The
    // additions of 100, 399 and 24 bytes are all short of one more record, the last two by a
    // single byte, so the count stays at five in each file and the run goes on.
    writeFile(dir_ / "USERS.BBS", base_.users + std::string(100, '\x33'));
    writeFile(dir_ / "LASTREAD.BBS", base_.lastRead + std::string(399, '\x44'));
    writeFile(dir_ / "COMBINED.BBS", base_.combined + std::string(24, '\x55'));
    // The dry run goes first, on the same board, because it changes nothing: it tells in advance
    // of the fragments that the real run below then reports on the error stream with status 0.
    const Outcome dry = run({"--dry-run"});
    EXPECT_NE(dry.out.find("changed; no file was changed\n"
                           "USERS.BBS ends in 100 bytes that are no whole record: the run would "
                           "leave them out of the new USERS.BBS and keep them in USERS.BAK\n"
                           "LASTREAD.BBS ends in 399 bytes"),
              std::string::npos)
        << dry.out;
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
    EXPECT_EQ(files()["USERS.BBS"], base_.users);
    EXPECT_EQ(files()["COMBINED.BBS"], base_.combined);
}

TEST_F(EndToEnd, ADosDirectoryTextPutsTheBulletinsInsideIt) {
    // CONFIG.RA holds the DOS form with a backslash, while the files must appear under TXT/ on
    // this system. The directory has to be made here, as the program does not create it: a missing
    // one is a failure in EveryFailureExit.
    addUserBase(exampleUsers(), "TXT\\");
    fs::create_directory(dir_ / "TXT");
    Outcome o = run({"Ram3", "Del30", "Kil5"});
    EXPECT_EQ(o.status, 0) << o.err;
    auto after = files();
    EXPECT_EQ(after.count("TXT/quillm.asc"), 1u);
    EXPECT_EQ(after.count("TXT/quillm.ans"), 1u);
    EXPECT_EQ(after.count("quillm.asc"), 0u);
}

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
    // The last 8 characters are the year, its line end and one empty line: with no user examined
    // nothing may follow the date. Were the log shorter than that, size() - 8 would wrap round and
    // substr would throw, failing the test.
    EXPECT_EQ(log.substr(log.size() - 8), "1990\r\n\r\n");
}

// Each keyword through what a sysop sees of it afterwards, over three users seen on 6 November
// 1990: a heavy lurker (40 calls, 8 messages, level 20), a poster (10 calls, 20 messages) and
// an old caller (last call in January 1990, level 5, flag B3 set).
TEST_F(EndToEnd, EachOptionThroughItsVisibleEffect) {
    // From 15 January to 6 November 1990 is 295 days, so Del30 deletes this user while Del999 does
    // not. With level 5 that lets the case of Kil5 and Del999 show a deletion for the level alone,
    // and Kil4 show that 5 is above the bound.
    UserProfile oldCaller = user("Old Caller", "01-15-90", 5, 9, 3);
    // The flag bytes stand in the order of the sets, so index 1 is set B, and flag n is bit n - 1:
    // flag 3 is 1 << 2 = 0x04.
    oldCaller.flags[1] = 0x04;  // B3
    const std::vector<UserProfile> users = {user("Lurker", "11-01-90", 20, 40, 8),
                                            user("Poster", "11-05-90", 20, 10, 20), oldCaller};
    // Holds what one run left behind and reads records out of the new USERS.BBS. An index is a
    // position in that file, not the user's number before the run, so it moves up when an earlier
    // user is deleted. A missing file makes at() throw, which fails the test.
    struct Seen {
        int status;
        std::string out;
        std::map<std::string, std::string> files;
        // Copies one record out of the file before asking for its level. For a position past the
        // end it returns -9999, a level no case expects, so that a user deleted by mistake gives a
        // failed comparison instead of a read beyond the string.
        std::int16_t level(std::size_t index) const {
            UserRecord r;
            const std::string& u = files.at("USERS.BBS");
            if (u.size() < (index + 1) * kUserRecordSize) return -9999;
            std::memcpy(r.bytes.data(), u.data() + index * kUserRecordSize, kUserRecordSize);
            return r.level();
        }
        // The set counts from 0 for A, so 2 is C and 3 is D. Unlike level() this has no check of
        // the index, so it suits cases where all three users stay.
        std::uint8_t flagByte(std::size_t index, int set) const {
            return static_cast<std::uint8_t>(
                files.at("USERS.BBS")[index * kUserRecordSize + kFlagsOffset + set]);
        }
        std::size_t usersLeft() const { return files.at("USERS.BBS").size() / kUserRecordSize; }
        std::size_t bulletinLines() const {
            const std::string& b = files.at("quillm.asc");
            return static_cast<std::size_t>(std::count(b.begin(), b.end(), '\n'));
        }
    };
    struct Case {
        std::vector<std::string> arguments;
        std::function<void(const Seen&)> expect;
    };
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
             // The lurker has 40 / 8 = 5.00, above the limit of 3, and is lowered to Llow. The
             // poster has 10 / 20 = 0.50 and goes to 50 although the case gives no Lvip word.
             EXPECT_EQ(s.level(0), 10);  // above the limit
             EXPECT_EQ(s.level(1), 50);  // within, bonus by default
         }},
        {{"Lnor25", "Ram10"},
         [](const Seen& s) {
             // With the limit at 10 both the lurker at 5.00 and the old caller at 9 / 3 = 3.00 are
             // within it. Lnor raises as well as lowers: the old caller goes from 5 up to 25.
             EXPECT_EQ(s.level(0), 25);
             EXPECT_EQ(s.level(2), 25);
         }},
        {{"Lvip60", "Ram3"}, [](const Seen& s) { EXPECT_EQ(s.level(1), 60); }},
        {{"Ram3", "FnorD4", "FlowC5"},
         [](const Seen& s) {
             // C5 is bit 4 of the third flag byte, 1 << 4 = 0x10, and D4 is bit 3 of the fourth, 1
             // << 3 = 0x08. Each user must have one of them and not the other, so the opposite
             // bytes are checked to be zero.
             EXPECT_EQ(s.flagByte(0, 2), 0x10);  // the lurker: C5 on
             EXPECT_EQ(s.flagByte(0, 3), 0x00);
             EXPECT_EQ(s.flagByte(1, 3), 0x08);  // the poster: D4 on
             EXPECT_EQ(s.flagByte(1, 2), 0x00);
         }},
        {{"FvipB3", "Lnor30"},
         [](const Seen& s) {
             // The old caller carries B3, so FvipB3 takes him out of the policy. The summary still
             // counts him among the 3 users read, but shows 2 levels changed and no line for him.
             EXPECT_EQ(s.level(2), 5);  // exempt: untouched, and not shown on the console
             EXPECT_EQ(s.level(0), 30);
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
             // A deleted user gets the reason in the log in place of level and ratio. The searches
             // include the line end before the name, so the name must stand at the beginning of
             // its line.
             const std::string& log = s.files.at("RATIO.LOG");
             EXPECT_NE(
                 log.find(
                     "\r\nOld Caller                 > Too many days since last call - Deleted"),
                 std::string::npos);
             EXPECT_NE(log.find("\r\nLurker                     - Level:    20 - Ratio :    5.00"),
                       std::string::npos);
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(users);
        Outcome o = run(c.arguments);
        Seen seen{o.status, o.out, files()};
        std::string label;
        for (const auto& a : c.arguments)
            label += a + " ";
        // The lambdas know nothing of the case they belong to. This trace adds the joined
        // arguments to any failure reported from inside expect, and lasts until the end of this
        // pass of the loop.
        SCOPED_TRACE(label);
        EXPECT_EQ(o.status, 0) << o.err;
        c.expect(seen);
    }
}

// Whether the run's swap took place: the .BAK files hold the records the run started from.
bool swapped(const std::map<std::string, std::string>& files, const UserBaseImage& base) {
    // The count comes first, so that a run which made no USERS.BAK gives false instead of an
    // exception. Once USERS.BAK is there the other two are taken for granted, since the program
    // replaces all three together.
    return files.count("USERS.BAK") && files.at("USERS.BAK") == base.users &&
           files.at("LASTREAD.BAK") == base.lastRead && files.at("COMBINED.BAK") == base.combined;
}
// The live files must hold the records the test wrote, and no MAINT.TMP may show a swap begun. It
// says nothing about .BAK files or reports; tests that care compare the whole snapshot besides.
bool untouched(const std::map<std::string, std::string>& files, const UserBaseImage& base) {
    return files.at("USERS.BBS") == base.users && files.at("LASTREAD.BBS") == base.lastRead &&
           files.at("COMBINED.BBS") == base.combined && !files.count("MAINT.TMP");
}

TEST_F(EndToEnd, AReaderOfStandardOutputThatHasGoneChangesNothingOfTheRun) {
    addUserBase(exampleUsers());
    // The last argument asks for the case the test is named after, which run() has no way to pass
    // on. A write to a pipe without a reader normally ends a process by SIGPIPE, so status 0 and
    // the finished swap show that the run outlives it.
    Outcome o = runProgram(
        dir_, {"faketime", "-f", std::string("@") + kFakeTime, QUILLMETER_BINARY, "Ram3", "Del30"},
        root_, true);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(swapped(files(), base_));
}

// strace sends the signal as the program enters the chosen call. Without libfaketime: a process
// that ends by _exit would leave libfaketime's semaphore behind.
TEST_F(EndToEnd, AStopSignalEndsTheRunBeforeTheSwapAndWaitsOnceItHasBegun) {
    // when counts the calls of that name, starting at 1. A run stopped before the swap ends with
    // 128 plus the signal's number: 130 for SIGINT (2), 143 for SIGTERM (15) and 129 for SIGHUP
    // (1).
    struct Case {
        const char* signal;
        const char* call;
        int when;
        int status;
        bool swapDone;
        bool underNohup = false;  // SIGHUP inherited as ignored stays ignored
    };
    // The signals at renameat2 arrive with the swap under way: it is finished and the status is 0,
    // as the three files must not end up from different generations. Those at fsync and flock come
    // earlier and leave the board alone. In the last case the ignored SIGHUP at the same first
    // fsync has no effect.
    const Case cases[] = {
        {"SIGINT", "renameat2", 2, 0, true},   {"SIGTERM", "renameat2", 2, 0, true},
        {"SIGHUP", "renameat2", 5, 0, true},   {"SIGINT", "fsync", 1, 130, false},
        {"SIGTERM", "fsync", 3, 143, false},   {"SIGHUP", "flock", 1, 129, false},
        {"SIGHUP", "fsync", 1, 0, true, true},
    };
    for (const Case& c : cases) {
        startOverWithYesterdaysReports(false);
        const auto before = files();
        const std::string label =
            std::string(c.signal) + " at " + c.call + " #" + std::to_string(c.when);
        // strace can inject only into calls it traces, so the call is named in both options. env
        // stands where nohup would, which keeps the command the same in shape without changing how
        // signals are handled. The clock is the real one here, so the checks look at the .BAK
        // files and not at who was deleted.
        Outcome o = runProgram(
            dir_,
            {"strace", "-qq", "-o", "/dev/null", "-e", std::string("trace=") + c.call, "-e",
             std::string("inject=") + c.call + ":signal=" + c.signal +
                 ":when=" + std::to_string(c.when),
             c.underNohup ? "nohup" : "env", QUILLMETER_BINARY, "x"},
            root_);
        EXPECT_EQ(o.status, c.status) << label << " " << o.err;
        const auto after = files();
        if (c.swapDone) {
            EXPECT_TRUE(swapped(after, base_)) << label;
            EXPECT_FALSE(after.count("MAINT.TMP")) << label;
        } else {
            EXPECT_TRUE(untouched(after, base_)) << label;
            EXPECT_EQ(o.err, std::string("\nStopped by ") + c.signal +
                                 ": nothing was swapped; USERS.BBS, LASTREAD.BBS and "
                                 "COMBINED.BBS are as they were\n")
                << label;
            // Nothing anyone sees has changed: no report, no new file, no temporary.
            EXPECT_EQ(after, before) << label;
        }
    }
}

TEST_F(EndToEnd, ARunAsRootLeavesTheBbsItsOwnFiles) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give the files to another user";
    addUserBase(exampleUsers());
    // Three different modes, so that a single mode applied to every rewritten file would show.
    // Owner and group 65534 differ from root's, which is what the new files would get if nothing
    // were done about it.
    const std::pair<const char*, mode_t> files[] = {
        {"USERS.BBS", 0660}, {"LASTREAD.BBS", 0640}, {"COMBINED.BBS", 0600}};
    for (const auto& [name, mode] : files) {
        ASSERT_EQ(chown((dir_ / name).c_str(), 65534, 65534), 0);
        ASSERT_EQ(chmod((dir_ / name).c_str(), mode), 0);
    }
    ASSERT_EQ(chown(dir_.c_str(), 65534, 65534), 0);
    // The account used further down has to pass through root_ to reach the board, and needs search
    // permission on it for that. Without this the later runs would fail on the path and say
    // nothing about the files.
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    Outcome o = run({"Ram3", "Del30", "Log"});
    ASSERT_EQ(o.status, 0) << o.err;
    for (const auto& [name, mode] : files) {
        struct stat st {};
        ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
        EXPECT_EQ(st.st_mode & 07777, mode) << name;
    }
    // What the run created belongs to the BBS's account too, so its own next run can go on.
    for (const char* name : {"quillm.asc", "quillm.ans", "RATIO.LOG", "QUILLM.GEN"}) {
        struct stat st {};
        ASSERT_EQ(stat((dir_ / name).c_str(), &st), 0) << name;
        EXPECT_EQ(st.st_uid, 65534u) << name;
        EXPECT_EQ(st.st_gid, 65534u) << name;
    }
    // Now the same night as the unprivileged account. It has to replace the files the root run
    // made, so any of them left to root could stop it. The restore after it needs no faketime,
    // since it reads no dates.
    const Outcome bbs =
        runProgram(dir_,
                   {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "faketime", "-f",
                    std::string("@") + kFakeTime, QUILLMETER_BINARY, "Ram3", "Del30", "Log"},
                   root_);
    EXPECT_EQ(bbs.status, 0) << bbs.err;
    const Outcome restore = runProgram(dir_,
                                       {"setpriv", "--reuid=65534", "--regid=65534",
                                        "--clear-groups", QUILLMETER_BINARY, "--restore"},
                                       root_);
    EXPECT_EQ(restore.status, 0) << restore.err;
}

// Holds an exclusive flock(2) on a directory from a child process until destroyed.
class DirectoryLockHolder {
  public:
    // Returns once the child has the lock or has failed to get it. The child sends one byte after
    // flock succeeds; if it exits instead, its end of the pipe closes and the read gives 0, so
    // held() is false. Tests ask held() first, as without the lock their expectation means
    // nothing.
    explicit DirectoryLockHolder(const fs::path& dir) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            // The child opens the directory itself, because a flock belongs to the open file
            // description. A descriptor opened before the fork would be shared, and the lock would
            // then also hang on the parent's copy.
            int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            (void)!write(ready[1], "L", 1);
            // Sleeps with the lock held until the destructor kills it. _exit, here and on failure,
            // keeps the child from running the exit handlers and flushing the buffers it inherited
            // from the test program.
            pause();
            _exit(0);
        }
        // The parent must close its own writing end before it reads. As long as that copy is open
        // the pipe never reports its end, and a child that failed would leave the read waiting for
        // ever.
        close(ready[1]);
        char c = 0;
        held_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~DirectoryLockHolder() {
        // pid_ is still -1 when the pipe or the fork failed, and kill(-1) would signal every
        // process the caller may signal, so the condition is essential. waitpid then collects the
        // child; with the process its descriptor and the lock are gone, and the directory is free
        // for the next run.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
};

TEST_F(EndToEnd, ARunWhileAnotherHoldsTheDirectoryChangesNothing) {
    addUserBase(exampleUsers());
    const auto before = files();
    DirectoryLockHolder holder(dir_);
    ASSERT_TRUE(holder.held());
    // Log and the policy words would give this run plenty to write, but it stops right after the
    // banner and creates not even an empty output. The refusal is immediate and does not wait for
    // the lock to be released.
    Outcome o = run({"Ram3", "Del30", "Log"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to start: another run of quillmeter is using this directory\n");
    EXPECT_EQ(o.out, kBanner);
    EXPECT_EQ(files(), before);
    // The syntax screen takes no lock.
    Outcome syntax = run({});
    EXPECT_EQ(syntax.status, 0);
    EXPECT_NE(syntax.out.find("Syntax:"), std::string::npos);
}

// Two runs of different policies started together on a large base: one wins the directory, the
// other says so and changes nothing, so the result is exactly what the winner alone gives.
TEST_F(EndToEnd, TwoRunsStartedTogetherLeaveExactlyOneOutcome) {
    const std::vector<std::string> policies[2] = {{"Ram3", "Lnor20", "Del30"},
                                                  {"Ram5", "Lnor30", "Del90", "Kil10"}};
    // Builds the board from nothing with a fixed seed, so each call gives the same 60000 users and
    // the results of different rounds can be compared. The size makes a run last long enough for
    // the two to overlap.
    auto generate = [this] {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        const std::string make = std::string(MAKE_USERBASE_BINARY) + " " + dir_.string() +
                                 " --users 60000 --seed 12 --today 1990-11-06 >/dev/null";
        ASSERT_EQ(std::system(make.c_str()), 0);
    };
    // What each policy gives when it runs undisturbed, for comparison with the winner of each
    // round. The two must differ, or a match would not tell whose result it is.
    std::string alone[2];
    for (int p = 0; p < 2; ++p) {
        generate();
        ASSERT_EQ(run(policies[p]).status, 0);
        alone[p] = files().at("USERS.BBS");
    }
    ASSERT_NE(alone[0], alone[1]);

    int wins[2] = {0, 0};
    for (int round = 0; round < 10; ++round) {
        generate();
        const auto before = files();
        // Alternate which one is started first, so both orders are seen.
        const int first = round % 2;
        pid_t pids[2];
        for (int k = 0; k < 2; ++k) {
            const int p = (first + k) % 2;
            // Each run gets its own place for the captured output. With a shared one the two would
            // overwrite each other's stderr, and the loser's message could not be read afterwards.
            const fs::path scratch = root_ / ("run" + std::to_string(p));
            fs::create_directories(scratch);
            pids[p] = fork();
            if (pids[p] == 0) {
                std::vector<std::string> argv = {"faketime", "-f", std::string("@") + kFakeTime,
                                                 QUILLMETER_BINARY};
                argv.insert(argv.end(), policies[p].begin(), policies[p].end());
                // The child passes the program's status on as its own and leaves by _exit, so that
                // it does not return into the loop and go on running the tests as a second
                // process.
                _exit(runProgram(dir_, argv, scratch).status);
            }
        }
        int status[2];
        for (int p = 0; p < 2; ++p) {
            int raw = 0;
            waitpid(pids[p], &raw, 0);
            status[p] = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        }
        const std::string label = "round " + std::to_string(round);
        // Comparing two truth values with != is an exclusive or: exactly one of the runs must have
        // succeeded. Two zeros would mean that both worked on the directory, two failures that
        // neither got it. A child ended by a signal counts as -1.
        ASSERT_TRUE((status[0] == 0) != (status[1] == 0))
            << label << ": statuses " << status[0] << " and " << status[1];
        const int winner = status[0] == 0 ? 0 : 1;
        const int loser = 1 - winner;
        EXPECT_EQ(status[loser], 1) << label;
        EXPECT_EQ(readFile((root_ / ("run" + std::to_string(loser)) / "stderr").string()),
                  "\nUnable to start: another run of quillmeter is using this directory\n")
            << label;
        const auto after = files();
        EXPECT_EQ(after.at("USERS.BBS"), alone[winner]) << label;
        EXPECT_EQ(after.at("USERS.BAK"), before.at("USERS.BBS")) << label;
        ++wins[winner];
    }
    // Without this the rounds could all have been won by one policy and the test would still pass,
    // although the other order was never seen.
    EXPECT_GT(wins[0], 0);
    EXPECT_GT(wins[1], 0);
    std::printf("first policy won %d rounds, second %d\n", wins[0], wins[1]);
}

TEST_F(EndToEnd, HelpAndVersionTouchNothing) {
    addUserBase(exampleUsers());
    // On this board Ram3 alone would end with status 255 because of the leftover. Help and version
    // give 0, so they answer without looking at the directory, and the final snapshot shows that
    // they leave the leftover where it is.
    writeFile(dir_ / "MAINT.TMP", "left over");
    const auto before = files();
    const Outcome syntax = run({});
    const std::string switches =
        "\n"
        "\n       --dry-run ...........> List what the run would change; change no file"
        "\n       --restore ...........> Put back what the last completed run replaced"
        "\n       --restore=2026-12-18 > Put back the generation kept from that date"
        "\n       --restore --dry-run .> Check what --restore would put back"
        "\n       --list ..............> List the generations kept and what --restore takes"
        "\n       --keep=7 ............> Generations the nightly run keeps in QUILLM.HIS"
        "\n       --version ...........> Show the version\n";
    for (const char* word : {"--help", "-h", "-?", "/?", "/h", "--HELP", "/H"}) {
        // Asks for help in the middle of words that would otherwise run or restore. Comparing with
        // the plain syntax screen plus the switches also fixes the order: the switches come after
        // the screen, and a call without arguments does not show them.
        const Outcome o = run({"Ram3", word, "--restore", "Log"});
        EXPECT_EQ(o.status, 0) << word;
        EXPECT_EQ(o.out, syntax.out + switches) << word;
        EXPECT_EQ(o.err, "") << word;
    }
    EXPECT_NE(syntax.out.find("Syntax:"), std::string::npos);
    EXPECT_EQ(syntax.out.find("--dry-run"), std::string::npos);
    const Outcome version = run({"--version", "--help"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string("quillmeter ") + kProgramVersion + "\n");
    EXPECT_EQ(version.err, "");
    EXPECT_EQ(files(), before);
}

// Where standard output is the product, a failure to write it is no success.
TEST_F(EndToEnd, HelpVersionAndADryRunIntoAFullDiskSaySo) {
    addUserBase(exampleUsers());
    const auto before = files();
    for (const char* arguments : {"--version", "--help", "--dry-run Ram3", ""}) {
        // run() cannot redirect the output, so the command goes through a shell. The time is in
        // single quotes because it contains a space, and thanks to exec there is no shell left
        // that could put its own status in place of the program's.
        const Outcome o = runProgram(dir_,
                                     {"sh", "-c",
                                      std::string("exec faketime -f '@") + kFakeTime + "' " +
                                          QUILLMETER_BINARY + " " + arguments + " >/dev/full"},
                                     root_);
        EXPECT_EQ(o.status, 1) << arguments;
        EXPECT_EQ(o.err, "\nUnable to write to standard output: No space left on device\n")
            << arguments;
    }
    EXPECT_EQ(files(), before);
    // The nightly run keeps the status its swap earned.
    const Outcome nightly = runProgram(
        dir_, {"sh", "-c", std::string("exec ") + QUILLMETER_BINARY + " Ram3 >/dev/full"}, root_);
    EXPECT_EQ(nightly.status, 0) << nightly.err;
}

// The five users of the example, as the typical run would apply its policy to them. Standard
// output is redirected here, as in a cron log: the listing has no empty line in it.
TEST_F(EndToEnd, ADryRunListsWhatTheRunWouldDoAndChangesNothing) {
    addUserBase(exampleUsers());
    const auto before = files();
    // The same words as the typical night, with the plan, the outputs, the changes and the totals
    // compared as one text. Llow and Lnor give 10 and 20, while the bonus of 50 and the exempting
    // flag A1 appear without being asked for.
    const Outcome o =
        run({"--dry-run", "Ram3", "Llow10", "Lnor20", "FnorD4", "FlowC5", "Del30", "Kil5", "Log"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out, std::string(kBanner) +
                         "The run would apply:\n"
                         "  ratio limit 3 calls per message\n"
                         "  levels 10 above the limit (only ever lowered), 20 within it, 50 as "
                         "the bonus\n"
                         "  flag D4 on within the limit and C5 on above it, each off otherwise\n"
                         "  users with flag A1 exempt\n"
                         "  deleted after 30 days without a call, unless bit 4 of the attribute "
                         "byte is set\n"
                         "  deleted at level 5 and below, other than 0\n"
                         "  log written to RATIO.LOG\n"
                         "\n"
                         "The run would write:\n"
                         "  USERS.BAK, LASTREAD.BAK and COMBINED.BAK, then swap them with "
                         "USERS.BBS, LASTREAD.BBS and COMBINED.BBS\n"
                         "  quillm.asc\n"
                         "  quillm.ans\n"
                         "  RATIO.LOG\n"
                         "\n"
                         "--restore would find no record of a previous generation\n"
                         "\n"
                         "#1 Night Owl: level 20 to 10, flag C5 on\n"
                         "#2 Data Hound: deleted, too many days since the last call\n"
                         "#3 Old Timer: deleted, security level too low and too many days since "
                         "the last call\n"
                         "#4 Silent Reader: level 20 to 10, flag C5 on\n"
                         "#5 Busy Poster: level 20 to 50, flag D4 on\n"
                         "Dry run: 5 users read, 2 deleted (0 security level too low, 1 too many "
                         "days since the last call, 1 both), 3 levels changed, 3 users' flags "
                         "changed; no file was changed\n");
    EXPECT_EQ(files(), before);
    EXPECT_EQ(o.out.find("\n\n\n"), std::string::npos);

    // The command line read as a sysop may not have meant it, a display directory typed
    // without its separator, and what --restore would find after a run.
    writeFile(dir_ / "CONFIG.RA", makeConfig("TXT"));
    fs::create_directory(dir_ / "TXT");
    // The board needs one completed night for the last paragraph expected below, the one about
    // --restore. With no levels or flags in the policy the five users stay, so the second dry run
    // finds the board in a known state.
    ASSERT_EQ(run({"Ram3"}).status, 0);
    // Each word is read in a way its writer may not expect. Kill5 and Dell30 begin with known
    // keywords but have no number right behind them; the first word that sets a value wins, so
    // Del30 comes too late and the limit stays at 1000 days.
    const Outcome notes = run({"--dry-run", "Kill5", "Dell30", "Del30", "Rma3", "Ram0", "FvipE1"});
    EXPECT_EQ(notes.status, 0) << notes.err;
    // Cuts out the plan alone, from the start to the first blank line after the banner. The search
    // has to skip the banner because that contains blank lines of its own.
    const std::string plan = notes.out.substr(0, notes.out.find("\n\n", std::strlen(kBanner)) + 2);
    EXPECT_EQ(plan, std::string(kBanner) +
                        "The run would apply:\n"
                        "  ratio limit 10 calls per message\n"
                        "  levels unchanged\n"
                        "  flags unchanged\n"
                        "  no user exempt\n"
                        "  deleted after 1000 days without a call, unless bit 4 of the attribute "
                        "byte is set\n"
                        "  deleted at negative levels\n"
                        "  no log\n\n");
    EXPECT_NE(notes.out.find("\n\nHow the command line was read:\n"
                             "  Kill5: read as Kil with no number, so Kil is 0\n"
                             "  Dell30: read as Del with no number, so Del is 1000\n"
                             "  Del30: ignored, as Dell30 before it sets Del\n"
                             "  Rma3: no such option, ignored\n"
                             "  Ram0: 0 means the default, so Ram is 10\n"
                             "  FvipE1: set E has no flag byte, so no user is exempt\n\n"
                             "The run would write:\n"
                             "  USERS.BAK, LASTREAD.BAK and COMBINED.BAK, then swap them with "
                             "USERS.BBS, LASTREAD.BBS and COMBINED.BBS\n"
                             "  TXT/quillm.asc\n"
                             "  TXT/quillm.ans\n\n"
                             "--restore would find the previous generation of 5 users, the user "
                             "base as it was before the run of 1990-11-06\n\n"),
              std::string::npos)
        << notes.out;
    EXPECT_EQ(notes.out.find("\n\n\n"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir_ / "TXT" / "quillm.asc"));

    // A user whose record stays as it is is not listed, and the others keep their records'
    // numbers; names show control bytes as "?".
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    // Level 10 with Llow10 gives a user above the limit whose record nevertheless stays the same.
    // The second user last called in 1980, far beyond the 30 days, and is the only one listed,
    // still under number 2.
    addUserBase({user("Esc\x1b[31m\x7f\x82", "11-01-90", 10, 40, 8),
                 user("Gone\x01", "01-01-80", 20, 1, 1)});
    const Outcome names = run({"--dry-run", "Ram3", "Llow10", "Del30"});
    EXPECT_NE(names.out.find("\n\n#2 Gone?: deleted, too many days since the last call\n"
                             "Dry run: 2 users read, 1 deleted (0 security level too low, 1 too "
                             "many days since the last call, 0 both), 0 levels changed, 0 users' "
                             "flags changed; no file was changed\n"),
              std::string::npos)
        << names.out;
    const Outcome esc = run({"--dry-run", "Ram3", "Llow5"});
    EXPECT_NE(esc.out.find("\n#1 Esc?[31m\u2302\u00e9: level 10 to 5\n"), std::string::npos)
        << esc.out;
}

TEST_F(EndToEnd, ADryRunMakesTheRunsChecks) {
    addUserBase(exampleUsers());
    // 4 * 400 bytes are four whole records against five users. The real run refuses this with the
    // same words, as the case "LASTREAD.BBS short" shows, so a dry run that passed would be a
    // false promise.
    fs::resize_file(dir_ / "LASTREAD.BBS", std::uintmax_t{4} * 400);
    const auto before = files();
    Outcome o = run({"--dry-run", "Ram3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to read LASTREAD.BBS: fewer records than USERS.BBS\n");
    EXPECT_EQ(o.out, kBanner);
    writeFile(dir_ / "MAINT.TMP", "left over");
    // Two faults are present now, and the leftover is the one reported, with its own status of
    // 255. That is the order in which the real run checks them.
    o = run({"--dry-run"});
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n");
    EXPECT_EQ(files().size(), before.size() + 1);
}

// What would stop the run at its outputs is found without creating or changing a file, and is
// said after the listing, exactly as the run says it.
TEST_F(EndToEnd, ADryRunChecksTheOutputsAsTheRunWouldOpenThem) {
    // A case differs from its neighbours only in what setUp adds to a fresh board. The dry run
    // always gets Log as well, as otherwise RATIO.LOG would not be among the outputs to check.
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> setUp;
        std::string error;  // empty: the dry run passes
    };
    const Case cases[] = {
        {"a display directory that is missing",
         [](const fs::path& d) { writeFile(d / "CONFIG.RA", makeConfig("C:\\RA\\TXT\\")); },
         "\nUnable to open QUILLM.ASC: No such file or directory\nQUILLM.ASC is "
         "C:/RA/TXT/quillm.asc, in the display-file directory that CONFIG.RA names\n"},
        {"QUILLM.ANS a directory",
         [](const fs::path& d) { fs::create_directory(d / "quillm.ans"); },
         "\nUnable to open QUILLM.ANS: Is a directory\n"},
        {"RATIO.LOG another name of CONFIG.RA",
         [](const fs::path& d) { fs::create_hard_link(d / "CONFIG.RA", d / "RATIO.LOG"); },
         "\nUnable to open RATIO.LOG: it is the same file as CONFIG.RA\n"},
        {"COMBINED.BAK a symbolic link",
         [](const fs::path& d) { fs::create_symlink("COMBINED.BBS", d / "COMBINED.BAK"); },
         "\nUnable to open COMBINED.BAK: a symbolic link (the swap renames links, not the files "
         "they name)\n"},
        {"both bulletins to one device",
         [](const fs::path& d) {
             fs::create_symlink("/dev/null", d / "quillm.asc");
             fs::create_symlink("/dev/null", d / "quillm.ans");
         },
         ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        c.setUp(dir_);
        // The state to keep includes what setUp added. Opening an output the usual way would
        // create quillm.asc or a .BAK file and break the comparison, even in the cases that end
        // with an error.
        const auto before = files();
        const Outcome o = run({"--dry-run", "Ram3", "Log"});
        EXPECT_EQ(o.status, c.error.empty() ? 0 : 1) << c.label;
        EXPECT_EQ(o.err, c.error) << c.label;
        // The listing and the summary came in full first.
        EXPECT_NE(o.out.find("\nDry run: 5 users read"), std::string::npos) << c.label;
        EXPECT_EQ(files(), before) << c.label;
    }
}

TEST_F(EndToEnd, RestorePutsThePreviousGenerationBackAndASecondRestoreUndoesIt) {
    addUserBase(exampleUsers());
    const auto original = files();
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20", "Del30", "Kil5"}).status, 0);
    const auto afterRun = files();
    // The policy deletes two users, so the two generations differ. Had the run changed nothing,
    // the comparisons below would hold whether or not the restore moved any file.
    ASSERT_NE(afterRun.at("USERS.BBS"), original.at("USERS.BBS"));

    Outcome dry = run({"--restore", "--dry-run"});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, std::string(kBanner) +
                           "Dry run: --restore would put back the previous user base of 5 users "
                           "in place of the current one of 3 users; no file was changed\n");
    EXPECT_EQ(files(), afterRun);

    // The policy word beside --restore has no influence: no user is examined and the report is the
    // same as without it.
    Outcome o = run({"--restore", "Ram9"});
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.out, std::string(kBanner) +
                         "Restored the previous user base of 5 users; the one it replaced, of 3 "
                         "users, is now in the .BAK files\n");
    auto restored = files();
    // Checks both directions for each pair: the live file is the original again, and the one it
    // displaced is in the .BAK file. Because nothing is thrown away, the next restore can bring
    // the run's result back.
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
    back.erase("QUILLM.GEN");
    auto expected = afterRun;
    expected.erase("QUILLM.GEN");
    EXPECT_EQ(back, expected);
}

TEST_F(EndToEnd, ARestoreThatCannotBeDoneChangesNothingOrIsRolledBack) {
    // prefix holds the command the restore runs under, and an empty one means that it runs
    // directly. The word "flock" is a mark for the loop, which replaces it with a
    // DirectoryLockHolder and never executes it.
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> setUp;
        std::vector<std::string> prefix;  // a command the program runs under
        std::string error;
        int status;
    };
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
             // After the run the two names are separate files. Linking them makes both sides of
             // the swap one and the same, so a restore would have nothing to exchange and the
             // current user base would already be lost.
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
        const auto before = files();
        std::vector<std::string> argv = c.prefix;
        // Made only for the case that needs the lock and ended with this pass of the loop, so the
        // run that prepares the next case finds the directory free.
        std::optional<DirectoryLockHolder> holder;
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
        // Holds for the failed rename too: the renames made before it are taken back, down to the
        // bytes of the record. The status is still 255, since the swap had begun when it failed.
        EXPECT_EQ(files(), before) << c.label;
    }
}

TEST_F(EndToEnd, ADryRunWhileAnotherHoldsTheDirectoryIsRefusedToo) {
    addUserBase(exampleUsers());
    DirectoryLockHolder holder(dir_);
    ASSERT_TRUE(holder.held());
    const Outcome o = run({"--dry-run", "Ram3"});
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to start: another run of quillmeter is using this directory\n");
}

// The built program under strace, which makes the chosen call fail or stops the program there.
Outcome runUnder(const fs::path& dir, const fs::path& scratch, const std::string& call,
                 const std::string& action, std::vector<std::string> arguments) {
    // -qq and -o /dev/null keep strace's own output off the error stream that the tests compare.
    // The call is traced as well as injected, as strace acts only on calls it traces. When the
    // program is killed strace ends by the same signal, so callers expect 128 + SIGKILL. The clock
    // is not faked.
    std::vector<std::string> argv = {"strace",
                                     "-qq",
                                     "-o",
                                     "/dev/null",
                                     "-e",
                                     "trace=" + call,
                                     "-e",
                                     "inject=" + call + ":" + action,
                                     QUILLMETER_BINARY};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(dir, argv, scratch);
}

// Only a generation that a completed swap displaced is put back: anything else the .BAK files
// may hold (an unfinished rewrite, one never applied, a file edited since) is refused.
TEST_F(EndToEnd, ARestoreTakesBackOnlyWhatACompletedRunLeft) {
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
             // Without the record and without any .BAK file there is simply nothing to restore
             // yet, and the message says that. The first case removes the record alone: with the
             // .BAK files present, the same loss means that their origin is unknown.
             for (const char* name : {"QUILLM.GEN", "USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK"})
                 fs::remove(dir_ / name);
         },
         "\nUnable to restore: no earlier user base is kept here yet\n"},
        {"a file of another program",
         [&] { writeFile(dir_ / "QUILLM.GEN", "[generations]\r\nlast=USERS.BAK\r\n"); }, noRecord},
        {"a torn record", [&] { fs::resize_file(dir_ / "QUILLM.GEN", 100); }, noRecord},
        {"USERS.BAK edited by hand",
         [&] {
             // Opening for reading and writing keeps the content, so one byte changes and the size
             // stays the same. The refusal therefore cannot rest on the length of the file alone.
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
        for (const char* mode : {"--dry-run", ""}) {
            // The empty mode is turned into a plain --restore, as an empty string would be passed
            // on as an argument of its own. Both modes must refuse with the same words, so the dry
            // run tells beforehand what the restore would say.
            const Outcome o = run(*mode ? std::vector<std::string>{"--restore", mode}
                                        : std::vector<std::string>{"--restore"});
            EXPECT_EQ(o.status, 1) << c.label << " " << mode;
            EXPECT_EQ(o.err, c.error) << c.label << " " << mode;
            EXPECT_EQ(o.out, kBanner) << c.label << " " << mode;
            EXPECT_EQ(files(), before) << c.label << " " << mode;
        }
    }
}

TEST_F(EndToEnd, AClockThatWentBackStopsTheRunBeforeItDeletesAnyone) {
    addUserBase(exampleUsers());
    ASSERT_EQ(run(kTypicalPolicy).status, 0);
    const auto before = files();
    for (const char* mode : {"Ram3", "--dry-run"}) {
        // The completed run left 1990-11-06 in the record, and a clock that reads more than ten
        // years earlier is taken as lost. The dry run refuses too, as its count of days would rest
        // on the same wrong date.
        const Outcome o = run({mode, "Del30"}, "1980-01-01 00:00:00");
        EXPECT_EQ(o.status, 1) << mode;
        EXPECT_EQ(o.err,
                  "\nUnable to start: the clock reads 1980-01-01, before the last run on "
                  "1990-11-06; set the date and run again\n")
            << mode;
        EXPECT_EQ(o.out, kBanner) << mode;
        EXPECT_EQ(files(), before) << mode;
    }
    // A day back is a time zone or a clock a little slow, not a lost date.
    EXPECT_EQ(run({"Ram3"}, "1990-11-05 23:00:00").status, 0);
    // A restore reads no dates.
    EXPECT_EQ(run({"--restore"}, "1980-01-01 00:00:00").status, 0);
}

// A swap stopped between two of its renames leaves its journal; the next run puts every file
// back where it was and then does its work.
TEST_F(EndToEnd, ASwapStoppedPartWayIsUndoneByTheNextRun) {
    // The swap makes at least nine renames, which fits three for each of the three pairs. Killing
    // the run at each of them in turn covers the moments between pairs and those when one file of
    // a pair is out of its place.
    for (int when = 1; when <= 9; ++when) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        const std::string label = "killed at rename " + std::to_string(when);
        const Outcome killed = runUnder(dir_, root_, "renameat2",
                                        "signal=SIGKILL:when=" + std::to_string(when), {"Ram3"});
        ASSERT_EQ(killed.status, 128 + SIGKILL) << label;
        // The journal must be readable whichever rename was reached, so it has to be written in
        // full before the first one. Without it the next run could not tell how far the swap had
        // come.
        ASSERT_TRUE(parseGenerationRecord(files()["QUILLM.GEN"])) << label;

        // Undoing the swap would change files, which a dry run must not do, so it refuses and
        // leaves that to the next real run.
        const Outcome dry = run({"--dry-run", "Ram3"});
        EXPECT_EQ(dry.status, 1) << label;
        EXPECT_EQ(dry.err,
                  "\nUnable to preview: an earlier swap did not complete; the next run undoes it "
                  "first\n")
            << label;

        const Outcome again = run(kTypicalPolicy);
        EXPECT_EQ(again.status, 0) << label << again.err;
        EXPECT_EQ(again.err,
                  "\nAn earlier swap did not complete; every rename it made was undone: "
                  "USERS.BBS, LASTREAD.BBS and COMBINED.BBS are as they were before it\n")
            << label;
        // The result must equal that of a typical night on an untouched board. This proves the
        // undoing as well: had any file stayed in the wrong place, the policy would have worked on
        // other records.
        auto after = files();
        after.erase("QUILLM.GEN");
        EXPECT_EQ(after, typicalRunFiles()) << label;
    }
}

TEST_F(EndToEnd, AJournalWhoseFilesWereMovedSendsTheSysopToTheManual) {
    // The kill at the fourth rename falls on the second pair, with the USERS files already
    // exchanged. Moving LASTREAD.BBS away then contradicts the journal, and guessing could mix
    // generations, so the program stops with 255 and the snapshot below must stay as it is.
    addUserBase(exampleUsers());
    ASSERT_EQ(runUnder(dir_, root_, "renameat2", "signal=SIGKILL:when=4", {"Ram3"}).status,
              128 + SIGKILL);
    // The sysop has put LASTREAD.BBS somewhere else in the meantime.
    fs::rename(dir_ / "LASTREAD.BBS", dir_ / "LASTREAD.OLD");
    const auto before = files();
    const std::string reason =
        "an earlier swap did not complete and LASTREAD.BBS is not where it left it; see "
        "RECOVERING FROM AN INTERRUPTED SWAP in the manual\n";
    const Outcome dry = run({"--dry-run", "Ram3"});
    EXPECT_EQ(dry.status, 1);
    EXPECT_EQ(dry.err,
              "\nUnable to preview: an earlier swap did not complete and the next run stops with "
              "status 255: " +
                  reason);
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 255);
    EXPECT_EQ(o.err, "\nUnable to start: " + reason);
    EXPECT_EQ(files(), before);
}

// The tool the README points to for sample boards says how to use it, and refuses what it
// cannot take.
TEST_F(EndToEnd, TheSampleBoardToolSaysHowToUseIt) {
    const Outcome help = runProgram(dir_, {MAKE_USERBASE_BINARY, "--help"}, root_);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: make_userbase DIR [--users N]", 0), 0u) << help.out;
    // One entry for each way an argument can be wrong: no value, trailing characters, a negative
    // seed, a day that does not exist (2027 is no leap year), an unknown option and no directory
    // at all.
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
        // Only the beginning is compared, so more text may follow the reason. Status 2 sets the
        // tool apart from quillmeter's 1 and 255, and no USERS.BBS may have been started by then.
        EXPECT_EQ(o.err.substr(0, error.size()), error);
        EXPECT_FALSE(fs::exists(dir_ / "USERS.BBS")) << error;
    }
    // Without --today the last calls count back from today: a default run deletes no one for
    // inactivity who called within the last 1000 days.
    const Outcome made =
        runProgram(dir_, {MAKE_USERBASE_BINARY, ".", "--users", "50", "--all-stay", "1"}, root_);
    ASSERT_EQ(made.status, 0) << made.err;
    // The null clock makes the program use the same today as the tool did; with the faked 1990 the
    // last calls would lie in the future. "Pass" is no option, so the defaults apply.
    const Outcome dry = run({"--dry-run", "Pass"}, nullptr);
    EXPECT_NE(dry.out.find("50 users read, 0 deleted (0 security level too low, 0 too many days"),
              std::string::npos)
        << dry.out;
}

TEST_F(EndToEnd, AMistypedSwitchRunsNothing) {
    addUserBase(exampleUsers());
    const auto before = files();
    const std::vector<std::vector<std::string>> typos = {
        {"--dryrun", "Ram3", "Llow10", "Lnor20", "Del30", "Kil5"},
        {"Ram3", "-n"},
        {"-v"},
        {"--restor"},
        {"Ram3", "/Del30"},
        {"-"},
        {"--DRY-RUN", "--Restor"},
    };
    for (const auto& arguments : typos) {
        // Finds the word the message should name: the first one that begins with a dash or a
        // slash. --DRY-RUN is skipped because upper case is accepted for a switch, so in the last
        // entry the culprit is --Restor.
        std::string word;
        for (const auto& a : arguments)
            if (word.empty() && (a[0] == '-' || a[0] == '/') && a != "--DRY-RUN") word = a;
        const Outcome o = run(arguments);
        EXPECT_EQ(o.status, 1) << word;
        EXPECT_EQ(o.err,
                  "\nUnable to start: unknown switch " + word +
                      " (the switches are --help, --version, --dry-run, --list, --restore and "
                      "--keep)\n")
            << word;
        EXPECT_EQ(o.out, kBanner) << word;
        EXPECT_EQ(files(), before) << word;
    }
    // A switch's name without its dashes: `quillmeter restore` ran the nightly job in the place
    // of the restore the sysop meant. Refused before the lock or any file is opened, under
    // strace to see that.
    const std::pair<std::vector<std::string>, std::string> bare[] = {
        {{"restore"}, "restore is no policy word; did you mean --restore?"},
        {{"HELP"}, "HELP is no policy word; did you mean --help?"},
        {{"Ram3", "Dryrun"}, "Dryrun is no policy word; did you mean --dry-run?"},
        {{"keep=3"}, "keep=3 is no policy word; did you mean --keep=3?"},
    };
    for (const auto& [arguments, refusal] : bare) {
        // The trace goes to a file outside the board and -f follows child processes. The names
        // looked for afterwards are the call "flock(" and any path with ".BBS": finding neither
        // proves that the refusal came before the lock and before the user base was opened.
        std::vector<std::string> traced = {"strace",
                                           "-f",
                                           "-qq",
                                           "-o",
                                           (root_ / "trace").string(),
                                           "-e",
                                           "trace=openat,flock",
                                           QUILLMETER_BINARY};
        traced.insert(traced.end(), arguments.begin(), arguments.end());
        const Outcome o = runProgram(dir_, traced, root_);
        EXPECT_EQ(o.status, 1) << refusal;
        EXPECT_EQ(o.err, "\nUnable to start: " + refusal +
                             " (the switches are --help, --version, --dry-run, --list, --restore "
                             "and --keep)\n");
        EXPECT_EQ(o.out, kBanner) << refusal;
        const std::string trace = testing::readFile((root_ / "trace").string());
        EXPECT_EQ(trace.find("flock("), std::string::npos) << refusal;
        EXPECT_EQ(trace.find(".BBS"), std::string::npos) << refusal;
        EXPECT_EQ(files(), before) << refusal;
    }
    // A help word still wins; a plain word that is no option is still ignored; ? alone is help.
    EXPECT_EQ(run({"--dryrun", "--help"}).status, 0);
    EXPECT_EQ(files(), before);
    const Outcome help = run({"?"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Syntax:"), std::string::npos);
    EXPECT_EQ(files(), before);
    // A misspelt policy word is ignored and the night runs with its defaults, so this does change
    // the board. That is why it comes after the last comparison of the files.
    EXPECT_EQ(run({"Rma3"}).status, 0);
}

TEST_F(EndToEnd, BothBulletinsMayGoToOneDevice) {
    addUserBase(exampleUsers());
    // Both names lead to the same device, and the check that refuses one file under two names must
    // let this pass. USERS.BAK holding the original records shows that the run went through to its
    // swap.
    fs::create_symlink("/dev/null", dir_ / "quillm.asc");
    fs::create_symlink("/dev/null", dir_ / "quillm.ans");
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(files()["USERS.BAK"], base_.users);
}

// A bulletin shared with a second node's folder by a hard link is written in place, so both
// names show tonight's bulletin, and no temporary is left.
TEST_F(EndToEnd, ABulletinWithASecondNameIsWrittenThroughBoth) {
    addUserBase(exampleUsers());
    writeFile(dir_ / "quillm.asc", "yesterday's plain bulletin");
    fs::create_directory(root_ / "node2");
    fs::create_hard_link(dir_ / "quillm.asc", root_ / "node2" / "quillm.asc");
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    const auto after = files();
    EXPECT_EQ(after.at("quillm.asc").rfind("\r\n\xDA", 0), 0u) << "tonight's bulletin";
    EXPECT_EQ(testing::readFile((root_ / "node2" / "quillm.asc").string()), after.at("quillm.asc"));
    // Still two names for one file. Had the new bulletin been written beside it and renamed into
    // place, the count here would be 1 and the second node would go on showing yesterday's text.
    EXPECT_EQ(fs::hard_link_count(dir_ / "quillm.asc"), 2u);
    EXPECT_FALSE(after.count("QUILLM.AS$"));
}

// cp -al gives every .BAK file a second name in the snapshot: the run must leave the
// snapshot's copy as it was.
TEST_F(EndToEnd, AHardLinkedSnapshotKeepsItsContent) {
    addUserBase(exampleUsers());
    // The first night makes the .BAK files, so that the snapshot shares six files with the board.
    // The next run would otherwise have no .BAK file with a second name to be careful about.
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20"}).status, 0);
    const fs::path snapshot = root_ / "monday";
    ASSERT_EQ(std::system(("cp -al '" + dir_.string() + "' '" + snapshot.string() + "'").c_str()),
              0);
    auto recordFiles = [](const fs::path& dir) {
        auto all = testing::snapshot(dir);
        // Keeps the names that contain ".B", the three .BBS and three .BAK files, and drops the
        // bulletins, the record and CONFIG.RA. The size check after it makes sure that the filter
        // found all six.
        std::erase_if(all,
                      [](const auto& file) { return file.first.find(".B") == std::string::npos; });
        return all;
    };
    const auto monday = recordFiles(snapshot);
    ASSERT_EQ(monday.size(), 6u);
    const Outcome o = run(kTypicalPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(recordFiles(snapshot), monday);
    EXPECT_EQ(files()["USERS.BAK"], monday.at("USERS.BBS"));
    // One name means that the live file was written as a new file. Writing into the old USERS.BAK
    // would have reached the snapshot too, since both names were the same file.
    EXPECT_EQ(fs::hard_link_count(dir_ / "USERS.BBS"), 1u);
    EXPECT_EQ(fs::hard_link_count(dir_ / "USERS.BAK"), 2u);  // the snapshot's USERS.BBS
}

// A directory the swap cannot rename in: refused before any output is opened, so last night's
// .BAK files keep their generation.
TEST_F(EndToEnd, ADirectoryThatRefusesRenamesIsRefusedBeforeAnythingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, for chattr and to run as another user";
    addUserBase(exampleUsers());
    ASSERT_EQ(run({"Ram3", "Llow10", "Lnor20"}).status, 0);
    const auto before = files();
    const std::string refused =
        "\nUnable to start: the swap cannot rename files in this directory: ";
    // An immutable directory allows no file in it to be created, renamed or removed, not even by
    // root, which makes every swap impossible. Restore and its dry run have to notice this as well
    // as the nightly run.
    if (std::system(("chattr +i '" + dir_.string() + "' 2>/dev/null").c_str()) == 0) {
        for (const char* mode : {"Ram3", "--restore"}) {
            const Outcome o = run({mode});
            EXPECT_EQ(o.status, 1) << mode;
            EXPECT_EQ(o.err, refused + "Operation not permitted\n") << mode;
        }
        EXPECT_EQ(run({"--restore", "--dry-run"}).err, refused + "Operation not permitted\n");
        // The attribute has to come off again before anything else: with it the scratch directory
        // could not be removed, and the second half of the test needs an ordinary directory.
        EXPECT_EQ(std::system(("chattr -i '" + dir_.string() + "'").c_str()), 0);
        EXPECT_EQ(files(), before);
    } else {
        ADD_FAILURE() << "chattr +i refused on " << dir_;
    }
    // The BBS's account, whose files these are, but not the directory.
    for (const auto& [name, bytes] : before)
        ASSERT_EQ(chmod((dir_ / name).c_str(), 0666), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0755), 0);
    ASSERT_EQ(chmod(dir_.c_str(), 0755), 0);
    const Outcome o = runProgram(
        dir_,
        {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILLMETER_BINARY, "Ram3"},
        root_);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, refused + "Permission denied\n");
    EXPECT_EQ(files(), before);
}

// A file system too small for what the run may write: refused before the first truncation.
TEST_F(EndToEnd, ADiskTooSmallForTheRewriteIsRefusedBeforeAnythingChanges) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small tmpfs";
    const fs::path small = root_ / "small";
    fs::create_directory(small);
    if (std::system(
            ("mount -t tmpfs -o size=4m tmpfs '" + small.string() + "' 2>/dev/null").c_str()) != 0)
        GTEST_SKIP() << "this machine cannot mount a tmpfs";
    // addUserBase, run and files all work on dir_, so pointing it into the small file system moves
    // the whole board there. root_ stays where it was, which keeps the captured output off the
    // full disk.
    dir_ = small / "bbs";
    fs::create_directory(dir_);
    std::vector<UserProfile> users;
    users.reserve(1700);
    for (int i = 0; i < 1700; ++i)
        users.push_back(user(("Caller " + std::to_string(i)).c_str(), "11-01-90", 20, 40, 8));
    // One generation takes 158 + 400 + 25 = 583 bytes a user: 583,000 for these 1000 and 991,100
    // for the 1700 that follow. Two generations of the first size fit easily into 4 MB.
    addUserBase(std::vector<UserProfile>(users.begin(), users.begin() + 1000));
    ASSERT_EQ(run({"Ram3", "Log"}).status, 0);  // last night's run fitted
    // The base grew since, and the disk filled up with other things.
    addUserBase(users);
    // Measures what is available now and writes a filler that leaves the given number of bytes.
    // The lambda must be called after the user base has been written, as the files of the board
    // take space from the same disk.
    auto fillTo = [&](std::uint64_t leave) {
        struct statvfs st {};
        ASSERT_EQ(statvfs(small.c_str(), &st), 0);
        const std::uint64_t free = std::uint64_t(st.f_bavail) * st.f_frsize;
        ASSERT_GT(free, leave);
        writeFile(small / "filler", std::string(free - leave, 'f'));
    };
    fillTo(std::uint64_t{400} * 1024);
    const auto before = files();
    const Outcome o = run({"Ram3", "Log"});
    EXPECT_EQ(o.status, 1);
    // Fixes just the first digit of the free space, since the file system counts in blocks and the
    // figure may be a little off the 400 KB asked for.
    EXPECT_EQ(o.err.rfind("\nUnable to start: the disk holding USERS.BAK has 4", 0), 0u) << o.err;
    EXPECT_NE(o.err.find(" KB free; the rewritten user base may need up to "), std::string::npos)
        << o.err;
    EXPECT_EQ(files(), before);
    fs::remove(small / "filler");
    const Outcome roomy = run({"Ram3", "Log"});
    EXPECT_EQ(roomy.status, 0) << roomy.err;
    // Goes back to the directory made by the fixture before the small file system is unmounted,
    // which has to happen before the scratch directory can be removed.
    dir_ = root_ / "bbs";
    EXPECT_EQ(std::system(("umount '" + small.string() + "'").c_str()), 0);
}

// A run that stops after its pass leaves callers yesterday's bulletins and log, byte for byte,
// and no temporary: a swap refused over a caller's write, a write error of a .BAK file, a
// rename that fails (255).
TEST_F(EndToEnd, AStoppedRunLeavesTheReportsAsTheyWere) {
    // strace holds the options that cause the failure. meanwhile runs in the test while the
    // program is running, and does nothing in the cases where strace alone makes the run fail.
    struct Case {
        const char* label;
        std::vector<std::string> strace;
        int status;
        std::function<void()> meanwhile;
    };
    const Case cases[] = {
        {"a write error of USERS.BAK",
         {"-e", "trace=write", "-e", "inject=write:error=ENOSPC:when=1"},
         1,
         [] {}},
        {"a rename that fails",
         {"-e", "trace=renameat2", "-e", "inject=renameat2:error=EIO:when=4"},
         255,
         [] {}},
        {"a swap refused over a caller's write",
         {"-e", "trace=fsync", "-e", "inject=fsync:signal=SIGSTOP:when=1"},
         1,
         [this] {
             // Waits until the trace shows the program stopped at its first fsync, and returns its
             // process. By then the user base has been read, so the byte written next is a change
             // the run has not seen. The held process must be released, or the wait for its result
             // would never end.
             const pid_t held = testing::waitUntilHeld(root_ / "strace.log");
             ASSERT_GT(held, 0) << "the run was never held at its first fsync";
             {
                 std::fstream f(dir_ / "USERS.BBS",
                                std::ios::in | std::ios::out | std::ios::binary);
                 f.seekp(134);
                 f.put('\x29');
             }
             testing::release(held);
         }},
    };
    for (const Case& c : cases) {
        startOverWithYesterdaysReports(true);
        // waitUntilHeld reads this log. One left from an earlier case could show a stop that
        // belongs to a process long gone.
        fs::remove(root_ / "strace.log");
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-o",
                                         (root_ / "strace.log").string()};
        argv.insert(argv.end(), c.strace.begin(), c.strace.end());
        argv.insert(argv.end(), {"faketime", "-f", std::string("@") + kFakeTime, QUILLMETER_BINARY,
                                 "Ram3", "Del30", "Log"});
        // runProgram returns when the program has ended, so it needs a thread of its own while the
        // test acts on the stopped run. argv and this are used by reference, which is sound
        // because get() waits before either goes away.
        auto running =
            std::async(std::launch::async, [&] { return runProgram(dir_, argv, root_); });
        c.meanwhile();
        const Outcome o = running.get();
        EXPECT_EQ(o.status, c.status) << c.label << " " << o.err;
        const auto after = files();
        EXPECT_EQ(after.at("quillm.asc"), "yesterday's plain bulletin") << c.label;
        EXPECT_EQ(after.at("quillm.ans"), "yesterday's ANSI bulletin") << c.label;
        EXPECT_EQ(after.at("RATIO.LOG"), "yesterday's log") << c.label;
        for (const char* temporary : {"QUILLM.AS$", "QUILLM.AN$", "RATIO.LO$"})
            EXPECT_FALSE(after.count(temporary)) << c.label << " " << temporary;
    }
}

// The BBS takes no lock: a caller who logs off while the run is held has his record written.
TEST_F(EndToEnd, AUserBaseChangedDuringTheRunIsNotSwapped) {
    struct Case {
        const char* label;
        std::function<void(const fs::path&)> bbs;
    };
    const Case cases[] = {
        {"a caller's record updated in place",
         [](const fs::path& d) {
             // Changes one byte inside the first record (134 is below 158) without changing the
             // size, so comparing lengths would not reveal it.
             std::fstream f(d / "USERS.BBS", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(134);
             f.put('\x29');  // one call more
         }},
        {"a new caller appended",
         [](const fs::path& d) {
             // The newcomer is added to all three files, so the record counts agree with each
             // other as after a proper logon. What gives the change away is that the files are no
             // longer those the run read.
             const UserBaseImage one = makeUserBase({user("Newcomer", "11-06-90", 20, 1, 0)});
             std::ofstream(d / "USERS.BBS", std::ios::app | std::ios::binary) << one.users;
             std::ofstream(d / "LASTREAD.BBS", std::ios::app | std::ios::binary) << one.lastRead;
             std::ofstream(d / "COMBINED.BBS", std::ios::app | std::ios::binary) << one.combined;
         }},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir_);
        fs::create_directory(dir_);
        addUserBase(exampleUsers());
        // The run is held at its first fsync, as a busy disk would hold it, while the BBS
        // writes.
        fs::remove(root_ / "strace.log");
        auto held = std::async(std::launch::async, [this] {
            return runProgram(
                dir_,
                {"strace", "-f", "-qq", "-o", (root_ / "strace.log").string(), "-e", "trace=fsync",
                 "-e", "inject=fsync:signal=SIGSTOP:when=1", "faketime", "-f",
                 std::string("@") + kFakeTime, QUILLMETER_BINARY, "Ram3", "Del30"},
                root_);
        });
        const pid_t stopped = testing::waitUntilHeld(root_ / "strace.log");
        EXPECT_GT(stopped, 0) << c.label << ": the run was never held at its first fsync";
        c.bbs(dir_);
        // Taken after the BBS has written and before the run goes on. Comparing with this state,
        // and not with the original one, shows that the caller's new data survives the refused
        // swap.
        const auto written = files();
        testing::release(stopped);
        const Outcome o = held.get();
        EXPECT_EQ(o.status, 1) << c.label;
        EXPECT_EQ(o.err,
                  "\nUnable to swap: USERS.BBS was changed by another program during the run; "
                  "nothing was swapped\n")
            << c.label;
        const auto after = files();
        EXPECT_EQ(after.at("USERS.BBS"), written.at("USERS.BBS")) << c.label;
        EXPECT_EQ(after.at("LASTREAD.BBS"), written.at("LASTREAD.BBS")) << c.label;
        EXPECT_FALSE(after.count("QUILLM.GEN")) << c.label;
    }
}

TEST_F(EndToEnd, AnAccessListOnTheUserBaseSurvivesTheSwap) {
    addUserBase(exampleUsers());
    // Two of the three files get the entry and COMBINED.BBS does not, so the test also sees an
    // access list that appears where none was.
    if (std::system(("setfacl -m u:4242:rw '" + (dir_ / "USERS.BBS").string() + "' '" +
                     (dir_ / "LASTREAD.BBS").string() + "' 2>/dev/null")
                        .c_str()) != 0)
        GTEST_SKIP() << "setfacl is missing, or the file system keeps no ACLs";
    // Reads the list in its raw stored form, which is enough to compare two files. A file without
    // one makes getxattr fail, and that is returned as an empty string, the value expected for
    // COMBINED.BBS.
    auto acl = [this](const char* name) {
        char value[512];
        const ssize_t n =
            getxattr((dir_ / name).c_str(), "system.posix_acl_access", value, sizeof value);
        return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
    };
    const std::string users = acl("USERS.BBS"), lastRead = acl("LASTREAD.BBS");
    ASSERT_NE(users, "");
    ASSERT_EQ(run({"Ram3", "Del30"}).status, 0);
    EXPECT_EQ(acl("USERS.BBS"), users);  // the rewritten file, formerly USERS.BAK
    EXPECT_EQ(acl("LASTREAD.BBS"), lastRead);
    EXPECT_EQ(acl("COMBINED.BBS"), "");
    EXPECT_EQ(acl("USERS.BAK"), users);  // the previous file, renamed with its own
}

// A board a DOS emulator keeps in a Linux folder, all in lower case, with its C: drive a link.
TEST_F(EndToEnd, ABoardKeptInLowerCaseIsFoundAsDosFindsIt) {
    // The files are written by hand, as addUserBase would use upper-case names. base_ is filled
    // all the same, for the comparison after the restore.
    base_ = makeUserBase(exampleUsers());
    writeFile(dir_ / "users.bbs", base_.users);
    writeFile(dir_ / "lastread.bbs", base_.lastRead);
    writeFile(dir_ / "combined.bbs", base_.combined);
    writeFile(dir_ / "config.ra", makeConfig("C:\\RA\\TXT\\"));
    fs::create_directories(dir_ / "drive" / "ra" / "txt");
    fs::create_directory_symlink("drive", dir_ / "c:");
    const Outcome o = run(kTypicalPolicy);
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    auto after = files();
    ASSERT_TRUE(after.count("quillm.gen"));
    after.erase("quillm.gen");
    std::map<std::string, std::string> expected;
    // Turns the typical result into what this board should hold: names in lower case and bulletins
    // moved into the display-file directory. CONFIG.RA is left out here because its text differs,
    // and is added below with its own.
    for (const auto& [typical, bytes] : typicalRunFiles()) {
        std::string name = typical;
        if (name == "CONFIG.RA") continue;
        if (name.rfind("quillm.", 0) == 0) name = "drive/ra/txt/" + name;
        // tolower takes the value of an unsigned char, and a negative char would be undefined,
        // hence the parameter's type.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        expected[name] = bytes;
    }
    expected["config.ra"] = makeConfig("C:\\RA\\TXT\\");
    expected["c:"] = "-> drive";
    EXPECT_EQ(after, expected);  // no upper-case file beside them

    const Outcome restore = run({"--restore"});
    EXPECT_EQ(restore.status, 0) << restore.err;
    EXPECT_EQ(files().at("users.bbs"), base_.users);
    EXPECT_FALSE(files().count("USERS.BBS"));

    // A swap interrupted here leaves its temporary in lower case: found as MAINT.TMP is.
    writeFile(dir_ / "maint.tmp", "left over");
    // With the record of the finished swap gone, the temporary is the one sign of trouble left. It
    // has to be found under its lower-case name and stop the run with 255.
    fs::remove(dir_ / "quillm.gen");
    const auto before = files();
    const Outcome leftOver = run(kTypicalPolicy);
    EXPECT_EQ(leftOver.status, 255);
    EXPECT_EQ(leftOver.err,
              "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n");
    EXPECT_EQ(files(), before);
}

TEST_F(EndToEnd, AMixedCaseBoardKeepsItsCase) {
    base_ = makeUserBase(exampleUsers());
    writeFile(dir_ / "Users.Bbs", base_.users);
    writeFile(dir_ / "LastRead.Bbs", base_.lastRead);
    writeFile(dir_ / "Combined.Bbs", base_.combined);
    writeFile(dir_ / "Config.Ra", makeConfig(""));
    const Outcome o = run({"Ram3", "Del30", "Log"});
    ASSERT_EQ(o.status, 0) << o.err;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files())
        names.push_back(name);
    // The .BAK files follow the spelling of their .BBS partners: Users.Bbs gives Users.Bak. Files
    // with no partner get the program's own spelling. The list is in byte order, in which capitals
    // come before small letters, so quillm.ans and quillm.asc are last.
    EXPECT_EQ(names,
              (std::vector<std::string>{"Combined.Bak", "Combined.Bbs", "Config.Ra", "LastRead.Bak",
                                        "LastRead.Bbs", "QUILLM.GEN", "RATIO.LOG", "Users.Bak",
                                        "Users.Bbs", "quillm.ans", "quillm.asc"}));
    EXPECT_EQ(files().at("Users.Bak"), base_.users);
}

TEST_F(EndToEnd, TwoNamesThatDifferOnlyInCaseAreRefused) {
    addUserBase(exampleUsers());
    // Both names answer to USERS.BBS when case is ignored, and their contents differ. The exact
    // upper-case match is not preferred: a run, a dry run and a restore all refuse to choose and
    // name both files.
    writeFile(dir_ / "users.bbs", "the other one");
    const auto before = files();
    for (const char* mode : {"Ram3", "--dry-run", "--restore"}) {
        const Outcome o = run({mode});
        EXPECT_EQ(o.status, 1) << mode;
        EXPECT_EQ(o.err,
                  "\nUnable to open USERS.BBS: USERS.BBS and users.bbs differ only in case\n")
            << mode;
        EXPECT_EQ(o.out, kBanner) << mode;
        EXPECT_EQ(files(), before) << mode;
    }
}

}  // namespace
}  // namespace quill

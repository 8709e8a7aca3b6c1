// The runs that refuse to start, or stop before the swap: each changes nothing and says why.

#include "e2e/end_to_end.h"

namespace quill::e2e {
namespace {

// Each way a run can stop early: its message, its status, and exactly what it leaves.
TEST_F(EndToEnd, EveryFailureExit) {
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
    auto remove = [](const char* name) {
        return [name](const fs::path& d) { fs::remove(d / name); };
    };
    auto directoryNamed = [](const char* name) {
        return [name](const fs::path& d) { fs::create_directory(d / name); };
    };
    const std::string enoent = ": No such file or directory\n";
    const std::string symbolicLink =
        ": a symbolic link (the swap renames links, not the files they name)\n";
    const std::string leftOver =
        "\nUnable to start: MAINT.TMP exists, left by a swap that did not complete\n";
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
             for (const char* pair : {"USERS", "LASTREAD", "COMBINED"})
                 fs::create_symlink(std::string(pair) + ".BBS", d / (std::string(pair) + ".BAK"));
         },
         {"x"},
         "\nUnable to open USERS.BAK" + symbolicLink,
         1,
         {}},
        {"USERS.BBS a symbolic link to the user base kept elsewhere",
         [](const fs::path& d) {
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
             fs::remove(d / "USERS.BBS");
             mkfifo((d / "USERS.BBS").c_str(), 0644);
         },
         {"x"},
         "\nUnable to open USERS.BBS: not a regular file\n",
         1,
         {}},
        {"LASTREAD.BBS a link to /dev/zero",
         [](const fs::path& d) {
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
        const auto before = files();
        Outcome o = run(c.arguments);
        EXPECT_EQ(o.status, c.status) << c.label;
        EXPECT_EQ(o.err, c.error) << c.label;
        const std::string closing = c.closingScreen ? kClosing : "";
        EXPECT_EQ(o.out, kBanner + c.shown + closing) << c.label;
        const auto after = files();
        std::vector<std::string> changed;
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
        for (const char* live : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS"}) {
            EXPECT_EQ(after.count(live), before.count(live)) << c.label << " " << live;
            if (before.count(live)) {
                EXPECT_EQ(after.at(live), before.at(live)) << c.label;
            }
        }
    }
}

TEST_F(EndToEnd, AClockThatWentBackStopsTheRunBeforeItDeletesAnyone) {
    addUserBase(exampleUsers());
    ASSERT_EQ(run(kTypicalPolicy).status, 0);
    const auto before = files();
    for (const char* mode : {"Ram3", "--dry-run"}) {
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
    EXPECT_EQ(run({"Rma3"}).status, 0);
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
             std::fstream f(d / "USERS.BBS", std::ios::in | std::ios::out | std::ios::binary);
             f.seekp(134);
             f.put('\x29');  // one call more
         }},
        {"a new caller appended",
         [](const fs::path& d) {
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

}  // namespace
}  // namespace quill::e2e

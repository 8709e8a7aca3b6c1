// What a member plants in a shared board (links to root's files or to another board, a FIFO,
// QUILLM.GEN over and over) leads the root run nowhere outside the board.

#include "e2e/shared_board.h"

namespace quill::shared_tests {
namespace {

// A new folder of QUILLM.HIS swapped for a link to root's file the moment it is made (inotify,
// then renameat2 with RENAME_EXCHANGE), both processes on one CPU: the run gives nothing away,
// and the generations stay where a restore finds them.
TEST_F(SharedBoard, ANewFolderSwappedForALinkGivesNothingAway) {
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    ASSERT_EQ(::sched_setaffinity(0, sizeof one, &one), 0);
    int refused = 0;
    for (int attempt = 0; attempt < 10; ++attempt) {
        const std::string label = "attempt " + std::to_string(attempt);
        fs::remove_all(dir_ / "QUILLM.HIS");
        for (const char* name : {"USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK", "QUILLM.GEN"})
            fs::remove(dir_ / name);
        ASSERT_EQ(run(1, kPolicy).status, 0) << label;
        aDay(1);
        const UserBaseImage previous =
            liveGeneration({{"USERS.BBS", readFile((dir_ / "USERS.BAK").string())},
                            {"LASTREAD.BBS", readFile((dir_ / "LASTREAD.BAK").string())},
                            {"COMBINED.BBS", readFile((dir_ / "COMBINED.BAK").string())}});
        const UserBaseImage current = live();
        // Every other attempt the dated folder, in a QUILLM.HIS that is there already.
        const bool dated = attempt % 2 == 1;
        if (dated) {
            fs::create_directory(dir_ / "QUILLM.HIS");
            share(dir_ / "QUILLM.HIS", 02770);
        }
        const fs::path watched = dated ? dir_ / "QUILLM.HIS" : dir_;
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const fs::path secret = outside_ / "secret";
        const pid_t attacker = asMember([&] {
            const int watch = inotify_init();
            inotify_add_watch(watch, watched.c_str(), IN_CREATE | IN_ONLYDIR);
            (void)!write(ready[1], "x", 1);
            alignas(struct inotify_event) char buffer[4096];
            for (;;) {
                const ssize_t got = read(watch, buffer, sizeof buffer);
                if (got <= 0) return;
                const auto* event = reinterpret_cast<const struct inotify_event*>(buffer);
                if (!(event->mask & IN_ISDIR)) continue;
                const std::string made = (watched / event->name).string();
                // Named so that what it moves aside is still found as part of QUILLM.HIS.
                const std::string link = (watched / "QUILLM.HIS.swap").string();
                (void)::symlink(secret.c_str(), link.c_str());
                (void)::renameat2(AT_FDCWD, made.c_str(), AT_FDCWD, link.c_str(), RENAME_EXCHANGE);
                return;
            }
        });
        char byte;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        close(ready[1]);
        const Outcome o = run(2, kPolicy, {"taskset", "-c", "0"});
        stop(attacker);
        refused += o.status != 0;
        const Files after = snapshot(dir_);
        EXPECT_TRUE(generationFound(after, previous)) << label << o.err;
        EXPECT_TRUE(generationFound(after, current)) << label << o.err;
        EXPECT_EQ(entriesBelow(outside_), before_) << label;
    }
    std::printf("the run refused in %d of 10 attempts\n", refused);
}

// A link at a report, to root's file: the run refuses before anything changes, and the file
// is not written into. The owner's own link is written through, as ever.
TEST_F(SharedBoard, AReportLinkedToRootsFileIsRefused) {
    ASSERT_EQ(run(1, kPolicy).status, 0);
    aDay(1);
    for (const char* report : {"RATIO.LOG", "TXT/quillm.asc"}) {
        fs::remove(dir_ / report);
        plant(outside_ / "secret", dir_ / report);
        const Files board = snapshot(dir_);
        const Outcome o = run(2, kPolicy);
        EXPECT_EQ(o.status, 1) << report;
        const std::string name = std::string(report) == "RATIO.LOG" ? "RATIO.LOG" : "QUILLM.ASC";
        EXPECT_EQ(o.err, "\nUnable to open " + name + ": a symbolic link that another user made\n")
            << report;
        EXPECT_EQ(snapshot(dir_), board) << report;
        fs::remove(dir_ / report);
    }
    writeFile(root_ / "owners-log", "");
    share(root_ / "owners-log", 0660);
    ASSERT_EQ(::symlink((root_ / "owners-log").c_str(), (dir_ / "RATIO.LOG").c_str()), 0);
    ASSERT_EQ(::lchown((dir_ / "RATIO.LOG").c_str(), kOwner, kGroup), 0);
    const Outcome o = run(2, kPolicy);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(readFile((root_ / "owners-log").string()), "");
}

// QUILLM.GEN (and QUILLM.GE$ beside it) planted as links to root's file, over and over, while
// a run of 200,000 users goes on: the links are replaced, never written through.
TEST_F(SharedBoard, QuillmGenPlantedOverAndOverDuringARunIsNeverWrittenThrough) {
    ASSERT_EQ(std::system((std::string(MAKE_USERBASE_BINARY) + " " + dir_.string() +
                           " --users 200000 --today 1990-11-01 --display-dir 'TXT\\'")
                              .c_str()),
              0);
    for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "CONFIG.RA"})
        share(dir_ / name, 0660);
    ASSERT_EQ(run(1, kPolicy).status, 0);
    aDay(1);
    const UserBaseImage current = live();
    const fs::path secret = outside_ / "secret";
    const pid_t attacker = asMember([&] {
        const std::string gen = (dir_ / "QUILLM.GEN").string(),
                          tmp = (dir_ / "QUILLM.GE$").string();
        for (;;) {
            (void)::symlink(secret.c_str(), gen.c_str());
            (void)::symlink(secret.c_str(), tmp.c_str());
        }
    });
    const Outcome o = run(2, kPolicy);
    stop(attacker);
    EXPECT_TRUE(o.status == 0 || o.status == 1) << o.status << o.err;
    EXPECT_TRUE(generationFound(snapshot(dir_), current)) << o.err;
    std::printf("the run under the planted links ended with %d%s\n", o.status, o.err.c_str());
}

// Links named like kept folders, to another board's kept folder and to another board itself:
// never pruned through, restored from or counted; the dry run lists them.
TEST_F(SharedBoard, LinksNamedLikeDatesLeadNowhere) {
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy).status, 0);
        aDay(night);
    }
    plant(other_ / "QUILLM.HIS" / "20270101", dir_ / "QUILLM.HIS" / "19000101");
    plant(other_, dir_ / "QUILLM.HIS" / "19000102");
    const Outcome dry = run(4, {"--dry-run", "Ram3"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("  QUILLM.HIS\\19000101: not a folder, left alone\n"
                           "  QUILLM.HIS\\19000102: not a folder, left alone\n"),
              std::string::npos)
        << dry.out;
    for (int night = 4; night <= 5; ++night) {
        const Outcome o = run(night, {"Ram3", "--keep=0"});
        EXPECT_EQ(o.status, 0) << o.err;
        aDay(night);
    }
    fs::remove(dir_ / "QUILLM.GEN");
    const UserBaseImage current = live();
    for (const char* target : {"--restore=1900-01-01", "--restore=19000102", "--restore"}) {
        const Outcome o = run(6, {target});
        EXPECT_EQ(o.status, 1) << target << o.err;
        EXPECT_TRUE(sameGeneration(live(), current)) << target;
    }
}

// An UNRECORD that is a link to another board, with .BAK files no record vouches for: the run
// stops before anything changes.
TEST_F(SharedBoard, ALinkedUnrecordStopsTheRun) {
    ASSERT_EQ(run(1, kPolicy).status, 0);
    aDay(1);
    fs::remove(dir_ / "QUILLM.GEN");
    fs::create_directory(dir_ / "QUILLM.HIS");
    share(dir_ / "QUILLM.HIS", 02770);
    plant(other_, dir_ / "QUILLM.HIS" / "UNRECORD");
    const Files board = snapshot(dir_);
    const Outcome o = run(2, kPolicy);
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.err, "\nUnable to start: QUILLM.HIS\\UNRECORD is not a folder\n");
    EXPECT_EQ(snapshot(dir_), board);
}

// A FIFO at QUILLM.GEN would hold a run in read() for ever, and its lock with it: at the top
// every mode refuses at once; in a kept folder that folder is damaged and the night goes on.
TEST_F(SharedBoard, AFifoAtQuillmGenHoldsNoRun) {
    for (int night = 1; night <= 3; ++night) {
        ASSERT_EQ(run(night, kPolicy).status, 0);
        aDay(night);
    }
    const fs::path kept = dir_ / "QUILLM.HIS" / "19901101" / "QUILLM.GEN";
    fs::remove(kept);
    ASSERT_EQ(::mkfifo(kept.c_str(), 0660), 0);
    const Outcome dry = run(4, {"--dry-run", "Ram3"}, {"timeout", "20"});
    EXPECT_EQ(dry.status, 0) << dry.err;
    EXPECT_NE(dry.out.find("  QUILLM.HIS\\19901101: damaged"), std::string::npos) << dry.out;
    const Outcome night = run(4, kPolicy, {"timeout", "20"});
    EXPECT_EQ(night.status, 0) << night.err;
    aDay(4);
    fs::remove(dir_ / "QUILLM.GEN");
    ASSERT_EQ(::mkfifo((dir_ / "QUILLM.GEN").c_str(), 0660), 0);
    for (const std::vector<std::string>& mode :
         {kPolicy, {"--dry-run", "Ram3"}, {"--restore"}, {"--restore", "--dry-run"}}) {
        const Outcome o = run(5, mode, {"timeout", "20"});
        EXPECT_EQ(o.status, 1) << mode[0];
        EXPECT_EQ(o.err, "\nUnable to open QUILLM.GEN: not a regular file\n") << mode[0];
    }
}

}  // namespace
}  // namespace quill::shared_tests

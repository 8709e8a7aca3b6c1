// A shared board, attacked as a member of the BBS's group would attack it: the board belongs to
// its owner and a group whose members (the BBS's nodes) may write its folders (2770, files
// 0660), and the sysop's nightly run is root's. Whatever the member plants, every file outside
// the board stays byte for byte and owner for owner as it was, and the board's generations
// stay whole. The owner, the member and the group are numbers of the test's own, with no entry
// in the user database.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/host.h"
#include "support/board.h"
#include "support/generations.h"
#include "support/program_run.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

namespace fs = std::filesystem;
using testing::exampleUsers;
using testing::Files;
using testing::generationFound;
using testing::liveGeneration;
using testing::makeConfig;
using testing::makeUserBase;
using testing::Outcome;
using testing::readFile;
using testing::runProgram;
using testing::sameGeneration;
using testing::snapshot;
using testing::UserBaseImage;
using testing::writeFile;

constexpr uid_t kOwner = 64101;   // the board's owner, as which the BBS runs
constexpr uid_t kMember = 64102;  // a node's account, a member of the board's group
constexpr gid_t kGroup = 64100;

// What a file is, for a comparison that sees a chown or a chmod as well as a write.
struct Entry {
    std::string bytes;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool operator==(const Entry&) const = default;
};

std::map<std::string, Entry> entriesBelow(const fs::path& dir) {
    std::map<std::string, Entry> entries;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        struct stat st {};
        if (::lstat(e.path().c_str(), &st) != 0) continue;
        Entry entry{S_ISREG(st.st_mode) ? readFile(e.path().string()) : std::string(), st.st_uid,
                    st.st_gid, st.st_mode};
        entries[e.path().lexically_relative(dir).string()] = entry;
    }
    return entries;
}

class SharedBoard : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root: the nightly run of a shared board is root's";
        fs::create_directory(dir_);
        share(dir_, 02770);
        const UserBaseImage base = makeUserBase(exampleUsers());
        put("USERS.BBS", base.users);
        put("LASTREAD.BBS", base.lastRead);
        put("COMBINED.BBS", base.combined);
        put("CONFIG.RA", makeConfig("TXT\\"));
        fs::create_directory(dir_ / "TXT");
        share(dir_ / "TXT", 02770);
        // Outside the board: root's own, and another board of the machine's.
        fs::create_directory(outside_);
        writeFile(outside_ / "secret", "root's own\n");
        ::chmod((outside_ / "secret").c_str(), 0600);
        fs::create_directory(other_);
        writeFile(other_ / "USERS.BBS", "the other board's users\n");
        fs::create_directories(other_ / "QUILLM.HIS" / "20270101");
        for (const char* name : {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", "QUILLM.GEN"})
            writeFile(other_ / "QUILLM.HIS" / "20270101" / name, std::string("kept ") + name);
        for (const char* name : {"USERS.BAK", "LASTREAD.BAK", "COMBINED.BAK"})
            writeFile(other_ / name, std::string("the other board's ") + name);
        before_ = entriesBelow(root_ / "outside");
        otherBefore_ = entriesBelow(other_);
    }
    void TearDown() override {
        if (geteuid() != 0) return;
        EXPECT_EQ(entriesBelow(outside_), before_) << "a file outside changed";
        EXPECT_EQ(entriesBelow(other_), otherBefore_) << "another board changed";
    }
    static void share(const fs::path& path, mode_t mode) {
        ASSERT_EQ(::chown(path.c_str(), kOwner, kGroup), 0);
        ASSERT_EQ(::chmod(path.c_str(), mode), 0);
    }
    void put(const char* name, const std::string& bytes) {
        writeFile(dir_ / name, bytes);
        share(dir_ / name, 0660);
    }
    // A night on 1990-11-`day`, run by root as cron would; `prefix` runs it (taskset, timeout),
    // and `inner` inside libfaketime (strace, which must see the program's own calls).
    Outcome run(int day, std::vector<std::string> arguments, std::vector<std::string> prefix = {},
                const std::vector<std::string>& inner = {}) {
        return board_.run({std::move(arguments), testing::night(day), std::move(prefix), inner});
    }
    // The BBS's day: a caller's record in each live file changes, so no two generations are
    // alike.
    void aDay(int day) { board_.aCallerWrites(static_cast<char>('a' + day)); }
    // A symbolic link the member makes.
    static void plant(const fs::path& target, const fs::path& link) {
        ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
        ASSERT_EQ(::lchown(link.c_str(), kMember, kGroup), 0);
    }
    // Runs `act` in a child process that is the member, until it returns or is killed.
    static pid_t asMember(const std::function<void()>& act) {
        const pid_t pid = fork();
        if (pid == 0) {
            const gid_t groups[] = {kGroup};
            if (::setgroups(1, groups) != 0 || ::setresgid(kGroup, kGroup, kGroup) != 0 ||
                ::setresuid(kMember, kMember, kMember) != 0)
                _exit(120);
            act();
            _exit(0);
        }
        return pid;
    }
    static void stop(pid_t pid) {
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
    }
    UserBaseImage live() const { return board_.live(); }
    // Nothing in the board belongs to root after a root run.
    void noEntryOfRoot(const std::string& label) const {
        for (const auto& [name, entry] : entriesBelow(dir_))
            EXPECT_NE(entry.owner, 0u) << label << ": " << name << " is root's";
    }

    const std::vector<std::string> kPolicy = {"Ram3", "Lnor20", "Log"};
    testing::Board board_{"quill-shared-"};
    const fs::path& root_ = board_.root();
    const fs::path& dir_ = board_.dir();
    fs::path outside_ = root_ / "outside", other_ = root_ / "other";
    std::map<std::string, Entry> before_, otherBefore_;
};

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
}  // namespace quill

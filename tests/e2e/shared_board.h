// A shared board, attacked as a member of the BBS's group would attack it: the board belongs to
// its owner and a group whose members (the BBS's nodes) may write its folders (2770, files
// 0660), and the sysop's nightly run is root's. Whatever the member plants, every file outside
// the board stays byte for byte and owner for owner as it was, and the board's generations
// stay whole. The owner, the member and the group are numbers of the test's own, with no entry
// in the user database.
//
// The fixture of the suites of a shared board.
#pragma once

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

namespace quill::shared_tests {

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

inline constexpr uid_t kOwner = 64101;   // the board's owner, as which the BBS runs
inline constexpr uid_t kMember = 64102;  // a node's account, a member of the board's group
inline constexpr gid_t kGroup = 64100;

// What a file is, for a comparison that sees a chown or a chmod as well as a write.
struct Entry {
    std::string bytes;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0;
    bool operator==(const Entry&) const = default;
};

inline std::map<std::string, Entry> entriesBelow(const fs::path& dir) {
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

}  // namespace quill::shared_tests

// The built program as a sysop meets it: each case makes a scratch directory, writes the input
// files, runs the binary there with no terminal, standard input from /dev/null and the clock
// fixed by libfaketime at Tuesday 6 November 1990 02:30:05 UTC, then compares every file in
// the directory, the output, the error stream and the exit status.
//
// The fixture and the texts the suites of the built program share, one suite to a concept.
#pragma once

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
#include "support/board.h"
#include "support/golden.h"
#include "support/held_program.h"
#include "support/program_run.h"
#include "support/typical_run.h"
#include "support/user_base_builder.h"
#include "userbase/generation_record.h"

namespace quill::e2e {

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

inline constexpr const char* kFakeTime = "1990-11-06 02:30:05";

class EndToEnd : public ::testing::Test {
  protected:
    void addUserBase(const std::vector<UserProfile>& users, const std::string& directory = "") {
        base_ = makeUserBase(users);
        board_.layOut(base_, directory);
    }

    Outcome run(const std::vector<std::string>& arguments, const char* fakeTime = kFakeTime) {
        return board_.run({arguments, fakeTime ? fakeTime : ""});
    }

    std::map<std::string, std::string> files() const { return board_.files(); }

    // The board afresh, with the bulletins of last night, and its log with `log`: what a run
    // that stops must leave callers, rather than empty files.
    void startOverWithYesterdaysReports(bool log) {
        board_.clear();
        addUserBase(exampleUsers());
        writeFile(dir_ / "quillm.asc", "yesterday's plain bulletin");
        writeFile(dir_ / "quillm.ans", "yesterday's ANSI bulletin");
        if (log) writeFile(dir_ / "RATIO.LOG", "yesterday's log");
    }

    testing::Board board_{"quill-e2e-"};
    const fs::path& root_ = board_.root();
    const fs::path& dir_ = board_.dir();
    UserBaseImage base_;
};

inline const char* const kBanner =
    "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2\n\n";

inline const char* const kClosing =
    "\n\n\t\t        Thanks for using QUILLMETER ...    \n\n\t\t Do not hesitate to send me your "
    "comments\n\n\n\n\n\n";

// A user's line as a night written to a log shows it.
inline std::string userLine(const char* name, int level, const char* ratio) {
    char line[128];
    std::snprintf(line, sizeof line, "  > User : %-30s - Niveau : %5d - Ratio : %7s\n", name, level,
                  ratio);
    return line;
}

// The five example users as a run with no policy word examines them: every one is shown.
inline const std::string kFiveShown =
    userLine("Night Owl", 20, "5.00") + userLine("Data Hound", 20, "5.00") +
    userLine("Old Timer", 3, "5.00") + userLine("Silent Reader", 20, "1000.00") +
    userLine("Busy Poster", 20, "0.50");

// The typical policy over the five example users: the two it deletes are not shown.
inline const std::string kTypicalShown = userLine("Night Owl", 20, "5.00") +
                                         userLine("Silent Reader", 20, "1000.00") +
                                         userLine("Busy Poster", 20, "0.50");

inline const char* const kTypicalDone =
    "\nDone: 5 users read, 2 deleted (0 security level too low, 1 too many days since the last "
    "call, 1 both), 3 levels changed, 3 users' flags changed; USERS.BBS, LASTREAD.BBS and "
    "COMBINED.BBS now hold 3 users\n"
    "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and COMBINED.BAK, "
    "and 0 earlier in QUILLM.HIS\n";

// Standard output of a night to a log: the banner, the users shown, the closing screen and,
// for a completed night, what it did.
inline std::string stdoutOfRun(const std::string& shown, const std::string& done) {
    return kBanner + shown + kClosing + done;
}

// Whether the run's swap took place: the .BAK files hold the records the run started from.
inline bool swapped(const std::map<std::string, std::string>& files, const UserBaseImage& base) {
    return files.count("USERS.BAK") && files.at("USERS.BAK") == base.users &&
           files.at("LASTREAD.BAK") == base.lastRead && files.at("COMBINED.BAK") == base.combined;
}

inline bool untouched(const std::map<std::string, std::string>& files, const UserBaseImage& base) {
    return files.at("USERS.BBS") == base.users && files.at("LASTREAD.BBS") == base.lastRead &&
           files.at("COMBINED.BBS") == base.combined && !files.count("MAINT.TMP");
}

// Holds an exclusive flock(2) on a directory from a child process until destroyed.
class DirectoryLockHolder {
  public:
    explicit DirectoryLockHolder(const fs::path& dir) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
            if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
            (void)!write(ready[1], "L", 1);
            pause();
            _exit(0);
        }
        close(ready[1]);
        char c = 0;
        held_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~DirectoryLockHolder() {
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

// The built program under strace, which makes the chosen call fail or stops the program there.
inline Outcome runUnder(const fs::path& dir, const fs::path& scratch, const std::string& call,
                        const std::string& action, std::vector<std::string> arguments) {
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

}  // namespace quill::e2e

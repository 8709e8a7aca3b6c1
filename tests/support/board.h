// A board in a scratch directory, for the suites that run the built program as a sysop would:
// laid out, run (under libfaketime, strace or any other wrapper), read back, and the BBS's own
// writes between nights.
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/generations.h"
#include "support/program_run.h"
#include "support/scratch_directory.h"
#include "support/user_base_builder.h"
#include "userbase/record_files.h"

namespace quill::testing {

// How the program is started: `outer` wraps everything (taskset, timeout, strace that must
// not trace libfaketime's start), then libfaketime at `at` unless empty, then `inner` (strace
// that must see the program's own calls), then the program with `arguments`.
struct Invocation {
    std::vector<std::string> arguments;
    std::string at = {};  // "1990-11-06 02:30:05"; empty for the real clock
    std::vector<std::string> outer = {}, inner = {};
};

// The time of a night run on 1990-11-`day`, for Invocation::at.
inline std::string night(int day) {
    char when[32];
    std::snprintf(when, sizeof when, "1990-11-%02d 03:00:00", day);
    return when;
}

// "MM-DD-YY" of the day `days` before today (UTC, as the runs see it), for a user's last call.
inline std::string daysAgo(int days) {
    const time_t then = time(nullptr) - static_cast<time_t>(days) * 86400;
    struct tm t {};
    gmtime_r(&then, &t);
    char text[16];
    std::snprintf(text, sizeof text, "%02d-%02d-%02d", (t.tm_mon + 1) % 100, t.tm_mday % 100,
                  t.tm_year % 100);
    return text;
}

class Board {
  public:
    explicit Board(const std::string& prefix) : scratch_(prefix) {
        std::filesystem::create_directory(dir_);
    }

    // The scratch directory, which holds the program's streams, and the board inside it.
    const std::filesystem::path& root() const { return root_; }
    const std::filesystem::path& dir() const { return dir_; }
    // From here on the board is at `dir`: a copy of it, or one on a disk of its own below the
    // scratch directory.
    void moveTo(std::filesystem::path dir) { dir_ = std::move(dir); }

    // The three record files of `base` and a CONFIG.RA naming `directory` for the bulletins.
    void layOut(const UserBaseImage& base, const std::string& directory = "") const {
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
            writeFile(dir_ / kRecordFiles[i].live, *recordsOf(base, i));
        writeFile(dir_ / "CONFIG.RA", makeConfig(directory));
    }
    // The board removed and made again, empty.
    void clear() const {
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directory(dir_);
    }

    Outcome run(const Invocation& how) const {
        std::vector<std::string> argv = how.outer;
        if (!how.at.empty()) argv.insert(argv.end(), {"faketime", "-f", "@" + how.at});
        argv.insert(argv.end(), how.inner.begin(), how.inner.end());
        argv.push_back(QUILLMETER_BINARY);
        argv.insert(argv.end(), how.arguments.begin(), how.arguments.end());
        return runProgram(dir_, argv, root_);
    }
    // How many times a run makes each system call, by strace's trace of it; the run's
    // outcome in `outcome`.
    std::map<std::string, int> callCounts(Invocation how, Outcome& outcome) const {
        const std::filesystem::path trace = root_ / "trace";
        how.outer.insert(how.outer.begin(), {"strace", "-qq", "-o", trace.string()});
        outcome = run(how);
        std::map<std::string, int> counts;
        std::istringstream lines(readFile(trace.string()));
        for (std::string line; std::getline(lines, line);) {
            const auto paren = line.find('(');
            if (paren == std::string::npos || line.rfind("+++", 0) == 0) continue;
            ++counts[line.substr(0, paren)];
        }
        return counts;
    }

    Files files() const { return snapshot(dir_); }
    UserBaseImage live() const { return liveGeneration(files()); }

    // The BBS's day: byte 60 of each live file (a caller's record) becomes `mark`.
    void aCallerWrites(char mark) const {
        for (const RecordFilePair& pair : kRecordFiles) {
            std::fstream f(dir_ / pair.live, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(60);
            f.put(mark);
        }
    }
    // A busier day: a byte of every record of each live file becomes `mark`.
    void everyCallerWrites(char mark) const {
        for (const RecordFilePair& pair : kRecordFiles) {
            const auto path = dir_ / pair.live;
            const auto size = static_cast<std::size_t>(std::filesystem::file_size(path));
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            for (std::size_t at = 1; at < size; at += pair.recordSize) {
                f.seekp(static_cast<std::streamoff>(at));
                f.put(mark);
            }
        }
    }

  private:
    ScratchDirectory scratch_;
    std::filesystem::path root_ = scratch_.path(), dir_ = root_ / "bbs";
};

}  // namespace quill::testing

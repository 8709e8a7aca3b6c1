// Runs a program as cron would: in a directory of its own, with no controlling terminal,
// standard input from /dev/null, the time zone UTC, and its output and error streams caught.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/golden.h"

namespace quill::testing {

struct Outcome {
    int status = -1;  // the exit status, or 128 + the signal that ended it
    std::string out, err;
};

inline void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// name -> contents for every file below `dir` ("TXT/quillm.asc"); links are shown as such.
inline std::map<std::string, std::string> snapshot(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        // Lexically: a link keeps its own name rather than the one it points at.
        const std::string name = e.path().lexically_relative(dir).string();
        if (e.is_symlink()) {
            files[name] = "-> " + fs::read_symlink(e.path()).string();
        } else if (e.is_regular_file()) {
            files[name] = readFile(e.path().string());
        }
    }
    return files;
}

// `argv[0]` is looked up on PATH. The streams are kept in `scratch`/stdout and /stderr; with
// `readerGone` standard output is a pipe whose reader has already closed it.
inline Outcome runProgram(const std::filesystem::path& dir, std::vector<std::string> argv,
                          const std::filesystem::path& scratch, bool readerGone = false) {
    const std::filesystem::path out = scratch / "stdout", err = scratch / "stderr";
    int broken[2] = {-1, -1};
    if (readerGone && pipe(broken) == 0) close(broken[0]);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        // A test started from a background job inherits SIGINT as ignored; the program must
        // meet the actions a sysop's shell gives it.
        for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE})
            signal(sig, SIG_DFL);
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(readerGone ? broken[1] : o, 1);
        dup2(e, 2);
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TZ", "UTC", 1);
        // Under libfaketime the files' times stay true: its offset differs from one run to the
        // next, and QUILLM.GEN names each .BAK file by its modification time.
        setenv("NO_FAKE_STAT", "1", 1);
        // LeakSanitizer cannot work in a process that strace traces.
        setenv("ASAN_OPTIONS",
               argv[0] == "strace" ? "verify_asan_link_order=0:detect_leaks=0"
                                   : "verify_asan_link_order=0",
               1);
        std::vector<char*> cargv;
        for (auto& a : argv)
            cargv.push_back(a.data());
        cargv.push_back(nullptr);
        execvp(cargv[0], cargv.data());
        _exit(127);
    }
    if (readerGone) close(broken[1]);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o;
    o.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    o.out = readFile(out.string());
    o.err = readFile(err.string());
    return o;
}

}  // namespace quill::testing

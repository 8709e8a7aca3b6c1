/* The limit a single thread reaches on this machine for what a night must write: the three
 * record files of the board in the current directory read in 1 MiB reads and written to new
 * files, then REPORT-BYTES more to a fourth (the bulletins and the log), with the kernel told
 * to start writing back every 8 MiB, and each output and the directory synced at the end.
 * The outputs stay; whoever times it removes them before the next round, untimed.
 *   copy_floor REPORT-BYTES
 * A benchmark's yardstick only: it is built by CMake and never installed. */
#define _GNU_SOURCE
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

enum { kBlock = 1 << 20, kWriteBack = 8 << 20 };

static char block[kBlock];

static int fail(const char* what, const char* name) {
    fprintf(stderr, "copy_floor: %s %s: %s\n", what, name, strerror(errno));
    return 1;
}

/* Writes `count` bytes of `from` (or of the block's zeros where `from` is -1) to `out`. */
static int copyInto(int out, int from, long long count, const char* name) {
    long long written = 0, hinted = 0;
    for (;;) {
        ssize_t got = kBlock;
        if (from >= 0) {
            got = read(from, block, kBlock);
            if (got < 0) return fail("read", name);
            if (got == 0) break;
        } else {
            if (written >= count) break;
            if (count - written < got) got = (ssize_t)(count - written);
        }
        for (ssize_t at = 0; at < got;) {
            const ssize_t put = write(out, block + at, (size_t)(got - at));
            if (put < 0) return fail("write", name);
            at += put;
        }
        written += got;
        if (written - hinted >= kWriteBack) {
            sync_file_range(out, hinted, written - hinted, SYNC_FILE_RANGE_WRITE);
            hinted = written;
        }
    }
    return 0;
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr, "usage: copy_floor REPORT-BYTES\n");
        return 2;
    }
    const long long reportBytes = atoll(argv[1]);
    const char* inputs[] = {"USERS.BBS", "LASTREAD.BBS", "COMBINED.BBS", NULL};
    const char* outputs[] = {"U.floor", "L.floor", "C.floor", "R.floor"};
    int out[4];
    for (int i = 0; i < 4; ++i) {
        out[i] = open(outputs[i], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (out[i] < 0) return fail("create", outputs[i]);
        int in = -1;
        if (inputs[i]) {
            in = open(inputs[i], O_RDONLY | O_CLOEXEC);
            if (in < 0) return fail("open", inputs[i]);
        }
        if (copyInto(out[i], in, reportBytes, outputs[i]) != 0) return 1;
        if (in >= 0) close(in);
    }
    for (int i = 0; i < 4; ++i)
        if (fsync(out[i]) != 0 || close(out[i]) != 0) return fail("sync", outputs[i]);
    const int dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0 || fsync(dir) != 0) return fail("sync", ".");
    close(dir);
    return 0;
}

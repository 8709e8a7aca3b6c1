// A whole maintenance run on an in-memory file system, from bytes that make up USERS.BBS,
// LASTREAD.BBS, COMBINED.BBS, CONFIG.RA and an argument list. Whatever the input, a run must
// end with one of its exit statuses and never leave the user base half rewritten.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_maintenance.h"
#include "options/invocation.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "userbase/records.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    quill::MemoryFileSystem fs;
    const std::string users = in.ConsumeRandomLengthString(4000);
    const std::string lastRead = in.ConsumeRandomLengthString(12000);
    const std::string combined = in.ConsumeRandomLengthString(1000);
    const std::string config = in.ConsumeRandomLengthString(1000);
    const bool directory = in.ConsumeBool();
    if (directory) fs.addDirectory("TXT");
    fs.addFile("USERS.BBS", users);
    fs.addFile("LASTREAD.BBS", lastRead);
    fs.addFile("COMBINED.BBS", combined);
    fs.addFile("CONFIG.RA", config);

    std::vector<std::string> owned = {"quillmeter"};
    const int count = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i)
        owned.push_back(in.ConsumeRandomLengthString(70));
    std::vector<std::string_view> arguments(owned.begin(), owned.end());

    quill::ScreenConsole screen;
    quill::FixedClock clock(quill::ClockReading{1990 + in.ConsumeIntegralInRange(0, 40),
                                                in.ConsumeIntegralInRange(1, 12),
                                                in.ConsumeIntegralInRange(1, 28), 2, 30, 5, 2});
    quill::Platform platform{fs, screen, clock};
    const int status = quill::runMaintenance(arguments, platform);

    check(status == quill::kExitDone ||
          status == quill::kExitNotSwapped);  // no rename can fail here
    // Help, version and dry runs write nothing; a restore finds no .BAK files here.
    const quill::Invocation invocation =
        quill::parseInvocation({arguments.begin() + 1, arguments.end()});
    const bool refused = !invocation.refusal.empty() && invocation.mode != quill::Mode::kHelp &&
                         invocation.mode != quill::Mode::kVersion;
    if (refused) check(status == quill::kExitNotSwapped);
    const bool writes = invocation.mode == quill::Mode::kMaintain && !invocation.dryRun && !refused;
    if (!writes) check(fs.fileNames().size() == 4);
    if (invocation.mode == quill::Mode::kRestore) check(status == quill::kExitNotSwapped);
    if (status == quill::kExitNotSwapped || arguments.size() == 1 || !writes) {
        check(fs.contents("USERS.BBS") == users);
        check(fs.contents("LASTREAD.BBS") == lastRead);
        check(fs.contents("COMBINED.BBS") == combined);
        return 0;
    }
    // A completed run: the previous generation is kept whole, and the new one is in step.
    check(fs.contents("USERS.BAK") == users);
    check(fs.contents("LASTREAD.BAK") == lastRead);
    check(fs.contents("COMBINED.BAK") == combined);
    check(!fs.exists("MAINT.TMP"));
    const std::size_t kept = fs.contents("USERS.BBS")->size() / quill::kUserRecordSize;
    check(fs.contents("USERS.BBS")->size() == kept * quill::kUserRecordSize);
    check(fs.contents("LASTREAD.BBS")->size() == kept * quill::kLastReadRecordSize);
    check(fs.contents("COMBINED.BBS")->size() == kept * quill::kCombinedRecordSize);
    check(kept <= users.size() / quill::kUserRecordSize);
    return 0;
}

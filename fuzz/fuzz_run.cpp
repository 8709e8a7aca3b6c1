// A whole maintenance run on an in-memory file system, from bytes that make up USERS.BBS,
// LASTREAD.BBS, COMBINED.BBS (repeated past one block of users), CONFIG.RA, a history (.BAK
// files, a record vouching for them, a kept folder) and an argument list. Whatever the input,
// a run must end with one of its exit statuses, never leave the user base half rewritten, keep
// the history, and give the users the evaluator's decisions.

#include <fuzzer/FuzzedDataProvider.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/run_maintenance.h"
#include "options/invocation.h"
#include "options/run_settings.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "policy/day_number.h"
#include "policy/user_evaluator.h"
#include "text/digest.h"
#include "userbase/generation_record.h"
#include "userbase/generation_record_store.h"
#include "userbase/record_files.h"
#include "userbase/records.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    quill::MemoryFileSystem fs;
    std::string users = in.ConsumeRandomLengthString(4000);
    std::string lastRead = in.ConsumeRandomLengthString(12000);
    std::string combined = in.ConsumeRandomLengthString(1000);
    const std::string config = in.ConsumeRandomLengthString(1000);
    // Boards past one block of users: the whole records repeated, what trails them once.
    const int copies = in.ConsumeIntegralInRange(1, 100);
    auto repeated = [copies](const std::string& bytes, std::size_t record) {
        const std::size_t whole = bytes.size() / record * record;
        std::string all;
        for (int i = 0; i < copies; ++i)
            all.append(bytes, 0, whole);
        return all + bytes.substr(whole);
    };
    users = repeated(users, quill::kUserRecordSize);
    lastRead = repeated(lastRead, quill::kLastReadRecordSize);
    combined = repeated(combined, quill::kCombinedRecordSize);
    const bool directory = in.ConsumeBool();
    if (directory) fs.addDirectory("TXT");
    fs.addFile("USERS.BBS", users);
    fs.addFile("LASTREAD.BBS", lastRead);
    fs.addFile("COMBINED.BBS", combined);
    fs.addFile("CONFIG.RA", config);
    // A history: .BAK files, a record that vouches for them by their bytes, a kept folder.
    const int history = in.ConsumeIntegralInRange(0, 3);
    std::array<std::string, 3> backups;
    auto identities = [](const std::array<std::string, 3>& files) {
        std::array<quill::FileIdentity, 3> ids{};
        for (std::size_t i = 0; i < 3; ++i) {
            ids[i].size = files[i].size();
            ids[i].digest = quill::digestOf(files[i]);
        }
        return ids;
    };
    if (history >= 1) {
        for (std::size_t i = 0; i < 3; ++i) {
            backups[i] = in.ConsumeRandomLengthString(900);
            fs.addFile(quill::kRecordFiles[i].backup, backups[i]);
        }
    }
    if (history >= 2)
        fs.addFile(quill::kGenerationRecord,
                   quill::formatGenerationRecord(
                       quill::previousGeneration("1990-11-01", identities(backups))));
    std::array<std::string, 3> kept;
    if (history >= 3) {
        fs.addDirectory("QUILLM.HIS");
        fs.addDirectory("QUILLM.HIS/19901031");
        for (std::size_t i = 0; i < 3; ++i) {
            kept[i] = in.ConsumeRandomLengthString(900);
            fs.addFile(std::string("QUILLM.HIS/19901031/") + quill::kRecordFiles[i].live, kept[i]);
        }
        fs.addFile("QUILLM.HIS/19901031/QUILLM.GEN",
                   quill::formatGenerationRecord(
                       quill::previousGeneration("1990-10-31", identities(kept))));
    }
    const std::vector<std::string> before = fs.fileNames();

    std::vector<std::string> owned = {"quillmeter"};
    const int count = in.ConsumeIntegralInRange(0, 8);
    for (int i = 0; i < count; ++i)
        owned.push_back(in.ConsumeRandomLengthString(70));
    std::vector<std::string_view> arguments(owned.begin(), owned.end());

    quill::ScreenConsole screen;
    const quill::ClockReading now{1990 + in.ConsumeIntegralInRange(0, 40),
                                  in.ConsumeIntegralInRange(1, 12),
                                  in.ConsumeIntegralInRange(1, 28),
                                  2,
                                  30,
                                  5,
                                  2};
    quill::FixedClock clock(now);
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
    if (!writes && invocation.mode != quill::Mode::kRestore) check(fs.fileNames() == before);
    if (invocation.mode == quill::Mode::kRestore) {
        // A restore puts back a generation whole, or nothing.
        const std::string live = fs.contents("USERS.BBS").value_or("");
        if (status == quill::kExitDone && !invocation.dryRun)
            check(live == backups[0] || live == kept[0]);
        return 0;
    }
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
    // What the .BAK files held went to QUILLM.HIS: into a dated folder where the record vouched
    // for it, else into UNRECORD; and nothing of the kept folder was lost but by --keep.
    if (history >= 1) {
        const std::string folder = history >= 2 ? "QUILLM.HIS/19901101/" : "QUILLM.HIS/UNRECORD/";
        const bool pruned = invocation.keep == 0;
        for (std::size_t i = 0; i < 3 && !pruned; ++i) {
            const char* name =
                history >= 2 ? quill::kRecordFiles[i].live : quill::kRecordFiles[i].backup;
            check(fs.contents(folder + name) == backups[i]);
        }
    }
    if (history >= 3 && invocation.keep >= 2)
        for (std::size_t i = 0; i < 3; ++i)
            check(fs.contents(std::string("QUILLM.HIS/19901031/") + quill::kRecordFiles[i].live) ==
                  kept[i]);
    const std::size_t kept_users = fs.contents("USERS.BBS")->size() / quill::kUserRecordSize;
    check(fs.contents("USERS.BBS")->size() == kept_users * quill::kUserRecordSize);
    check(fs.contents("LASTREAD.BBS")->size() == kept_users * quill::kLastReadRecordSize);
    check(fs.contents("COMBINED.BBS")->size() == kept_users * quill::kCombinedRecordSize);
    // The policy's result, user by user, is the evaluator's: the users it keeps, changed as it
    // says, with their companions' records as they were.
    quill::RunSettings settings = quill::parseOptions(invocation.policy);
    quill::applyDefaults(settings);
    const quill::UserEvaluator evaluator(settings, quill::shortDateOf(now));
    std::string expected, expectedLastRead, expectedCombined;
    for (std::size_t at = 0; at + quill::kUserRecordSize <= users.size();
         at += quill::kUserRecordSize) {
        quill::UserRecord user;
        std::memcpy(user.bytes.data(), users.data() + at, quill::kUserRecordSize);
        if (evaluator.evaluate(user).deleted()) continue;
        const std::size_t n = at / quill::kUserRecordSize;
        expected.append(reinterpret_cast<const char*>(user.bytes.data()), user.bytes.size());
        expectedLastRead +=
            lastRead.substr(n * quill::kLastReadRecordSize, quill::kLastReadRecordSize);
        expectedCombined +=
            combined.substr(n * quill::kCombinedRecordSize, quill::kCombinedRecordSize);
    }
    check(fs.contents("USERS.BBS") == expected);
    check(fs.contents("LASTREAD.BBS") == expectedLastRead);
    check(fs.contents("COMBINED.BBS") == expectedCombined);
    return 0;
}

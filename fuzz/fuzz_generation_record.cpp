// QUILLM.GEN as anything at all: a torn, foreign or hostile record. Only the exact text this
// program writes reads as a record, and whatever the file says, a run renames nothing but
// through its own swap: a journal whose files cannot be found is refused, never acted on.

#include <cstdlib>
#include <string>
#include <vector>

#include "app/run_maintenance.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "userbase/generation_record.h"
#include "userbase/record_files.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

int runWith(quill::MemoryFileSystem& fs, std::vector<std::string_view> arguments) {
    quill::ScreenConsole screen;
    quill::FixedClock clock(quill::ClockReading{1990, 11, 6, 2, 30, 5, 2});
    quill::Platform platform{fs, screen, clock};
    arguments.insert(arguments.begin(), "quillmeter");
    return quill::runMaintenance(arguments, platform);
}

void addUserBase(quill::MemoryFileSystem& fs, const std::string& record) {
    for (const quill::RecordFilePair& pair : quill::kRecordFiles) {
        fs.addFile(pair.live, std::string(pair.recordSize * 2, 'L'));
        fs.addFile(pair.backup, std::string(pair.recordSize * 3, 'B'));
    }
    fs.addFile("CONFIG.RA", "");
    fs.addFile(quill::kGenerationRecord, record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto record = quill::parseGenerationRecord(text);
    if (record) {
        // What this program writes reads back as itself. A record of an earlier version is
        // read, and written again in today's form, which then reads back as itself.
        const std::string written = quill::formatGenerationRecord(*record);
        const auto again = quill::parseGenerationRecord(written);
        check(again && quill::formatGenerationRecord(*again) == written && *again == *record);
        if (text.rfind("QUILLMETER generation record 3\r\n", 0) == 0) check(written == text);
    }

    const bool journal = record && record->state == quill::GenerationRecord::State::kSwapUnderWay;
    // No record can name these files: a restore refuses, a journal is not followed, and
    // neither they nor a preview change anything.
    for (std::vector<std::string_view> mode :
         {std::vector<std::string_view>{"--restore"}, {"--restore", "--dry-run"}, {"--dry-run"}}) {
        quill::MemoryFileSystem fs;
        addUserBase(fs, text);
        const int status = runWith(fs, mode);
        const bool preview = mode.size() > 1 || mode[0] == "--dry-run";
        if (journal) check(status == (preview ? quill::kExitNotSwapped : quill::kExitSwapFailed));
        if (!journal && mode[0] == "--restore") check(status == quill::kExitNotSwapped);
        check(fs.renames().empty());
        check(fs.contents(quill::kGenerationRecord) == text);
    }
    // A nightly run refuses a journal it cannot follow, stops at a date from the future, or
    // makes its own renames.
    quill::MemoryFileSystem fs;
    addUserBase(fs, text);
    const int status = runWith(fs, {"Pass"});
    if (journal) {
        check(status == quill::kExitSwapFailed);
        check(fs.renames().empty());
    } else {
        check(status == quill::kExitDone || status == quill::kExitNotSwapped);
        // The .BAK files moved into QUILLM.HIS, the swap's nine, and the bulletins put in
        // place; or nothing at all. Each QUILLM.GEN written comes as QUILLM.GE$ renamed over it.
        std::size_t own = 0;
        for (const auto& [from, to] : fs.renames())
            own += from.find("QUILLM.GE$") == std::string::npos;
        check(own == (status == quill::kExitDone ? 14u : 0u));
    }
    return 0;
}

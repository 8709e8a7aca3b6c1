// Recovery from states rather than bytes (the generation record's checksum keeps byte-level fuzzing
// from reaching them): from the input, a journal and a directory, which step of the swap the names
// show, which files were written to, moved, removed or replaced since, and leftovers of the
// link-and-unlink fallback; then a run. Whatever it finds, the run never moves a file written
// to since but back to a live name, never removes one, never leaves a mix of generations under
// the live names, and either goes on (the
// swap completed, undone or finished) or stops with 255 having changed nothing.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/run_maintenance.h"
#include "platform/forwarding_file_system.h"
#include "platform/testing/fixed_clock.h"
#include "platform/testing/memory_file_system.h"
#include "platform/testing/screen_console.h"
#include "userbase/generation_record.h"
#include "userbase/records.h"
#include "userbase/swap_table.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

constexpr std::size_t kTagAt = 40;  // a byte of the user record the policy never reads

// `users` records of one file of the generation `tag` ('O' the live one, 'N' the rewrite).
std::string generationFile(std::size_t pair, char tag, std::size_t users) {
    std::string records;
    for (std::size_t u = 0; u < users; ++u) {
        std::string r(quill::kRecordFiles[pair].recordSize, '\0');
        if (pair == 0) {
            r[0] = 4;
            r.replace(1, 4, "Fuzz");
            r[110] = 8;
            r.replace(111, 8, "12-01-26");  // a recent call: nobody is deleted
            r[kTagAt] = tag;
        } else {
            r[0] = tag;
        }
        records += r;
    }
    return records;
}

char tagOf(const std::string& file, std::size_t pair) {
    const std::size_t at = pair == 0 ? kTagAt : 0;
    return file.size() > at ? file[at] : '?';
}

// Refuses a move or removal, made before anything is created (by the recovery), of a file
// whose bytes were written to since the journal. A move into QUILLM.HIS keeps what it moves.
class Watching final : public quill::ForwardingFileSystem {
  public:
    Watching(quill::MemoryFileSystem& fs, std::set<std::string> written)
        : ForwardingFileSystem(fs), memory_(fs), written_(std::move(written)) {}
    quill::Opened<quill::OutputFile> openForWriting(const std::string& path,
                                                    quill::OutputMode mode) override {
        recovering_ = false;
        return ForwardingFileSystem::openForWriting(path, mode);
    }
    quill::Opened<quill::OutputFile> createFile(const std::string& path,
                                                quill::OutputMode mode) override {
        recovering_ = false;
        return ForwardingFileSystem::createFile(path, mode);
    }
    quill::Status renameNoReplace(const std::string& from, const std::string& to) override {
        const bool keeping = to.rfind(quill::kHistory, 0) == 0;
        // Taking a completed swap back so that a write to a file it took away is live again
        // moves that file back to its live name, through MAINT.TMP: the write stays live.
        const bool toLive = to == quill::kSwapTemporary || to == quill::kRecordFiles[0].live ||
                            to == quill::kRecordFiles[1].live || to == quill::kRecordFiles[2].live;
        if (recovering_ && !keeping && !toLive)
            check(!written_.count(memory_.contents(from).value_or("")));
        return ForwardingFileSystem::renameNoReplace(from, to);
    }
    quill::Status deleteFile(const std::string& path) override {
        if (recovering_) check(!written_.count(memory_.contents(path).value_or("")));
        return ForwardingFileSystem::deleteFile(path);
    }

  private:
    quill::MemoryFileSystem& memory_;
    std::set<std::string> written_;
    bool recovering_ = true;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    quill::MemoryFileSystem fs;
    const int host = in.ConsumeIntegralInRange(0, 2);
    if (host == 1) fs.actAsWindows();
    if (host == 2) fs.renameByLinking();
    const std::size_t oldUsers = in.ConsumeIntegralInRange(0, 3);
    const std::size_t newUsers = in.ConsumeBool() ? oldUsers : in.ConsumeIntegralInRange(0, 3);
    const quill::SwapNames names = quill::swapNames(quill::UserBaseNames::asWritten());
    const auto& paths = names.paths;
    for (std::size_t i = 0; i < 3; ++i) {
        fs.addFile(paths[2 * i], generationFile(i, 'O', oldUsers));
        fs.addFile(paths[2 * i + 1], generationFile(i, 'N', newUsers));
    }
    fs.addFile("CONFIG.RA", "");

    // The journal a swap writes before its first rename.
    quill::GenerationRecord journal;
    journal.state = quill::GenerationRecord::State::kSwapUnderWay;
    journal.swapDate = "2026-12-20";
    journal.mode = in.ConsumeBool() ? quill::SwapMode::kRestore : quill::SwapMode::kNightlyRun;
    if (journal.mode == quill::SwapMode::kRestore) {
        journal.undoneIsPrevious = true;
        journal.undoDate = "2026-12-19";
    }
    for (std::size_t i = 0; i < 3; ++i) {
        quill::FileInfo info;
        check(fs.lookUp(paths[2 * i], info).ok());
        journal.lives[i] = quill::FileIdentity::of(info);
        check(fs.lookUp(paths[2 * i + 1], info).ok());
        journal.backups[i] = quill::FileIdentity::of(info);
    }
    fs.addFile(quill::kGenerationRecord, quill::formatGenerationRecord(journal));

    // How far the swap came: a step, or between a step's link and its unlink.
    const std::size_t reached = in.ConsumeIntegralInRange<std::size_t>(0, 18);
    std::vector<std::string> problems;
    const std::size_t made = reached <= 9 ? reached : reached - 10;
    check(quill::moveThrough(fs, names, quill::SwapTable::of(quill::SwapTable::From::kBackups), 0,
                             made, problems) == made);
    if (reached > 9)
        fs.addLink(paths[quill::kSwapSteps[made].to], paths[quill::kSwapSteps[made].from]);

    // What happened to each name since.
    std::set<std::string> written;
    for (std::size_t n = 0; n <= quill::kTemporaryName; ++n) {
        const auto bytes = fs.contents(paths[n]);
        switch (in.ConsumeIntegralInRange(0, 7)) {
            case 1:  // written to, in place and keeping its size, as the BBS writes
                if (bytes && bytes->size() > 2) {
                    std::string changed = *bytes;
                    changed[2] = static_cast<char>(changed[2] ^ 0x5A);
                    auto out = fs.openForWriting(paths[n], quill::OutputMode::kBinary);
                    check(out.file && out.file->truncate().ok() && out.file->write(changed).ok() &&
                          out.file->close().ok());
                    written.insert(changed);
                }
                break;
            case 2:
                fs.removeFile(paths[n]);
                break;
            case 3:  // replaced, or put where there was nothing
                fs.removeFile(paths[n]);
                fs.addFile(paths[n], generationFile(n / 2 % 3, 'F', 1));
                break;
            case 4:
                if (bytes)
                    check(fs.renameNoReplace(paths[n], "ELSEWHERE." + std::to_string(n)).ok());
                break;
            default:
                break;
        }
    }
    std::map<std::string, std::string> before;
    for (const std::string& name : fs.fileNames())
        before[name] = *fs.contents(name);

    static const std::vector<std::vector<std::string_view>> kModes = {
        {"quillmeter", "Pass"},
        {"quillmeter", "--restore"},
        {"quillmeter", "--dry-run", "Pass"},
        {"quillmeter", "--restore", "--dry-run"},
    };
    const auto& arguments = kModes[in.ConsumeIntegralInRange<std::size_t>(0, kModes.size() - 1)];
    Watching watching(fs, written);
    quill::ScreenConsole screen;
    quill::FixedClock clock({2026, 12, 20, 3, 0, 0, 0});
    quill::Platform platform{watching, screen, clock};
    const int status = quill::runMaintenance(arguments, platform);

    std::map<std::string, std::string> after;
    for (const std::string& name : fs.fileNames())
        after[name] = *fs.contents(name);
    const bool preview = arguments.size() > 2 || arguments[1] == "--dry-run";
    if (preview || status == quill::kExitSwapFailed) {
        check(after == before);  // a refusal, and a dry run, change nothing
    } else {
        check(status == quill::kExitDone || status == quill::kExitNotSwapped);
        check(!fs.exists(quill::kSwapTemporary));
        // The live names hold one generation.
        char tag = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            const auto live = fs.contents(paths[2 * i]);
            check(live.has_value());
            const char t = tagOf(*live, i);
            if (live->empty()) continue;  // a generation of no users has no tag to show
            check(tag == 0 || t == tag);
            tag = t;
        }
    }
    return 0;
}

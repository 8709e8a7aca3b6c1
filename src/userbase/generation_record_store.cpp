#include "userbase/generation_record_store.h"

#include <string_view>

#include "userbase/record_files.h"

namespace quill {
namespace {

constexpr std::size_t kGenerationRecordMost =
    8192;  // far more than any generation record this program writes

// A record that cannot be written over the journal leaves the journal, which the next run
// reads as a swap that completed and records.
const char* const kJournalStays = "; the swap is done and the next run records it";
const char* const kUndoneJournalStays = "; the swap was undone and the next run records it";

}  // namespace

GenerationRecord previousGeneration(std::string date, const std::array<FileIdentity, 3>& backups) {
    GenerationRecord generationRecord;
    generationRecord.state = GenerationRecord::State::kPreviousGeneration;
    generationRecord.swapDate = std::move(date);
    generationRecord.backups = backups;
    return generationRecord;
}

GenerationRecord recordAfter(const GenerationRecord& journal) {
    GenerationRecord record = previousGeneration(journal.swapDate, journal.lives);
    record.generationDate = journal.generationDate;
    record.liveDate = journal.liveDate;
    record.placed = journal.backups;
    return record;
}

UpdateStop GenerationRecordStore::read(std::optional<GenerationRecord>& into) {
    into.reset();
    FileInfo entry;
    if (Status s = fs_.lookUp(path_, entry); !s.ok()) {
        // Absent is no generation record; a look-up that fails otherwise cannot tell, and taking it
        // for absent would let a run rewrite the .BAK files a restore needs.
        if (s.notFound()) return {};
        return UpdateStop::notStarted(std::string("Unable to open ") + kGenerationRecord + ": " +
                                      s.text());
    }
    // A pipe would hold the run, and its lock, in a read for ever; a link could be anything.
    const std::string notRegular =
        std::string("Unable to open ") + kGenerationRecord + ": not a regular file";
    if (!entry.regular) return UpdateStop::notStarted(notRegular);
    auto opened = fs_.openForReading(path_, FinalLink::kRefuse);
    if (!opened.file)
        return UpdateStop::notStarted(std::string("Unable to open ") + kGenerationRecord + ": " +
                                      opened.status.text());
    // What was opened is checked too: the name may have been given to another file since.
    if (Status s = opened.file->describe(entry); !s.ok())
        return UpdateStop::notStarted(std::string("Unable to open ") + kGenerationRecord + ": " +
                                      s.text());
    if (!entry.regular) return UpdateStop::notStarted(notRegular);
    std::string text(kGenerationRecordMost + 1, '\0');
    ReadResult r = opened.file->read(text.data(), text.size());
    if (!r.status.ok())
        return UpdateStop::notStarted(std::string("Unable to read ") + kGenerationRecord + ": " +
                                      r.status.text());
    // Anything larger is no generation record of ours.
    if (r.count <= kGenerationRecordMost)
        into = parseGenerationRecord(std::string_view(text).substr(0, r.count));
    foreign_ = !into;
    if (into && into->state == GenerationRecord::State::kPreviousGeneration) previous_ = into;
    return {};
}

Status GenerationRecordStore::write(const GenerationRecord& generationRecord, OnFailure onFailure,
                                    FolderSync sync) {
    // Never written in place: a file of its own, made new beside it, then renamed over it, so
    // that whatever the name held (another user's link too) is replaced, never written into.
    FileInfo stale;
    Status s = fs_.lookUp(temporary_, stale);
    if (s.ok()) {
        s = fs_.deleteFile(temporary_);
    } else if (s.notFound()) {
        s = Status();
    }
    if (s.ok()) {
        auto opened = fs_.createFile(temporary_, OutputMode::kBinary);
        FileInfo users;
        if (!opened.file) {
            s = opened.status;
        } else if (fs_.lookUp(ownerPath_, users).ok()) {
            s = opened.file->adoptOwnerAndMode(users);
        }
        if (s.ok()) s = opened.file->write(formatGenerationRecord(generationRecord));
        if (s.ok()) s = opened.file->sync();
        Status closed = opened.file ? opened.file->close() : Status();
        if (s.ok()) s = std::move(closed);
    }
    if (s.ok()) s = fs_.renameReplacing(temporary_, path_);
    if (s.ok() && sync == FolderSync::kNow) s = fs_.syncDirectory(folder_);
    if (!s.ok()) {
        (void)fs_.deleteFile(temporary_);
        if (onFailure == OnFailure::kRemove) (void)remove();
    }
    return s;
}

Status GenerationRecordStore::remove() {
    FileInfo entry;
    if (Status s = fs_.lookUp(path_, entry); !s.ok()) return s.notFound() ? Status() : s;
    Status s = fs_.deleteFile(path_);
    if (s.ok()) s = fs_.syncDirectory(folder_);
    return s;
}

Status GenerationRecordStore::forget() {
    previous_.reset();
    return remove();
}

bool GenerationRecordStore::recordPrevious(GenerationRecord record, std::vector<std::string>& lines,
                                           const char* journalStays) {
    previous_ = std::move(record);
    if (Status s = write(*previous_, OnFailure::kLeave); !s.ok()) {
        previous_.reset();
        lines.push_back(std::string("Unable to write ") + kGenerationRecord + ": " + s.text() +
                        (journalStays ? journalStays : kJournalStays));
        return false;
    }
    return true;
}

bool GenerationRecordStore::recordAsBefore(const GenerationRecord& journal,
                                           std::vector<std::string>& lines,
                                           const std::optional<GenerationRecord>& before) {
    // A restore's swap undone leaves the previous generation it had put back; a nightly run's
    // leaves an unapplied rewrite in the .BAK files, which is no generation.
    if (journal.undoneIsPrevious && before && before->backups == journal.backups)
        return recordPrevious(*before, lines, kUndoneJournalStays);
    if (journal.undoneIsPrevious) {
        // Under the generation's own date: the record before the swap, whose live files the
        // journal does not name, so that they take the date of the run that next displaces
        // them.
        return recordPrevious(previousGeneration(journal.undoDate, journal.backups), lines,
                              kUndoneJournalStays);
    }
    // Should it stay, the next run finds nothing left to undo, but only while the .BAK files
    // it names stay too: a failure keeps them, as it does the journal.
    if (Status s = forget(); !s.ok()) {
        lines.push_back(std::string("Unable to remove ") + kGenerationRecord + ": " + s.text() +
                        kUndoneJournalStays);
        return false;
    }
    return true;
}

}  // namespace quill

#include "userbase/manifest_store.h"

#include <string_view>

#include "userbase/record_files.h"

namespace quill {
namespace {

constexpr std::size_t kManifestMost = 8192;  // far more than any manifest this program writes

const char* const kManifestLost = "; --restore will refuse until the next completed run";

}  // namespace

Manifest previousGeneration(std::string date, const std::array<FileIdentity, 3>& backups) {
    Manifest manifest;
    manifest.state = Manifest::State::kPreviousGeneration;
    manifest.swapDate = std::move(date);
    manifest.backups = backups;
    return manifest;
}

UpdateStop ManifestStore::read(std::optional<Manifest>& into) {
    into.reset();
    FileInfo entry;
    if (Status s = fs_.lookUp(path_, entry); !s.ok()) {
        // Absent is no manifest; a look-up that fails otherwise cannot tell, and taking it
        // for absent would let a run rewrite the .BAK files a restore needs.
        if (s.notFound()) return {};
        return UpdateStop::notStarted(std::string("Unable to open ") + kManifest + ": " + s.text());
    }
    auto opened = fs_.openForReading(path_, FinalLink::kRefuse);
    if (!opened.file)
        return UpdateStop::notStarted(std::string("Unable to open ") + kManifest + ": " +
                                      opened.status.text());
    std::string text(kManifestMost + 1, '\0');
    ReadResult r = opened.file->read(text.data(), text.size());
    if (!r.status.ok())
        return UpdateStop::notStarted(std::string("Unable to read ") + kManifest + ": " +
                                      r.status.text());
    // Anything larger is no manifest of ours.
    if (r.count <= kManifestMost) into = parseManifest(std::string_view(text).substr(0, r.count));
    foreign_ = !into;
    if (into && into->state == Manifest::State::kPreviousGeneration) previous_ = into;
    return {};
}

Status ManifestStore::write(const Manifest& manifest) {
    Status s;
    {
        auto opened = fs_.openForWriting(path_, OutputMode::kBinary);
        if (!opened.file) return opened.status;
        s = opened.file->truncate();
        FileInfo users;
        if (s.ok() && opened.created && fs_.lookUp(ownerPath_, users).ok())
            s = opened.file->adoptOwner(users);
        if (s.ok()) s = opened.file->write(formatManifest(manifest));
        if (s.ok()) s = opened.file->sync();
        Status closed = opened.file->close();
        if (s.ok()) s = std::move(closed);
    }
    if (s.ok()) s = fs_.syncDirectory(folder_);
    if (!s.ok()) (void)remove();
    return s;
}

Status ManifestStore::remove() {
    FileInfo entry;
    if (Status s = fs_.lookUp(path_, entry); !s.ok()) return s.notFound() ? Status() : s;
    Status s = fs_.deleteFile(path_);
    if (s.ok()) s = fs_.syncDirectory(folder_);
    return s;
}

Status ManifestStore::forget() {
    previous_.reset();
    return remove();
}

void ManifestStore::recordPrevious(std::string date, const std::array<FileIdentity, 3>& backups,
                                   std::vector<std::string>& lines) {
    previous_ = previousGeneration(std::move(date), backups);
    if (Status s = write(*previous_); !s.ok()) {
        previous_.reset();
        lines.push_back(std::string("Unable to write ") + kManifest + ": " + s.text() +
                        kManifestLost);
    }
}

void ManifestStore::recordAsBefore(const Manifest& journal, std::vector<std::string>& lines) {
    // A restore's swap undone leaves the previous generation it had put back; a nightly run's
    // leaves an unapplied rewrite in the .BAK files, which is no generation.
    if (journal.undoneIsPrevious) {
        recordPrevious(journal.undoDate, journal.backups, lines);
    } else {
        // Should it stay, the next run finds nothing left to undo.
        (void)forget();
    }
}

}  // namespace quill

#include "userbase/user_base_files.h"

#include "userbase/record_files.h"

namespace quill {

UserBaseFiles::Got UserBaseFiles::readRecord(InputFile& file, unsigned char* into, std::size_t size,
                                             const char* name) {
    ReadResult r = file.read(into, size);
    if (!r.status.ok()) {
        problem_ = std::string("Unable to read ") + name + ": " + r.status.text();
        return Got::kError;
    }
    return r.count == size ? Got::kWhole : Got::kShort;
}

ReadOutcome UserBaseFiles::fail(std::string problem) {
    problem_ = std::move(problem);
    return ReadOutcome::kFailed;
}

ReadOutcome UserBaseFiles::readCompanions(UserEntry& entry, bool expected) {
    const struct {
        InputFile& file;
        unsigned char* into;
        std::size_t size;
        const char* name;
    } companions[] = {{*streams_.inputs[1], entry.lastRead.data(), kRecordFiles[1].recordSize,
                       kRecordFiles[1].live},
                      {*streams_.inputs[2], entry.combined.data(), kRecordFiles[2].recordSize,
                       kRecordFiles[2].live}};
    for (const auto& c : companions) {
        const Got got = readRecord(c.file, c.into, c.size, c.name);
        if (got == Got::kError) return ReadOutcome::kFailed;
        if ((got == Got::kWhole) != expected) {
            return fail(std::string("Unable to read ") + c.name +
                        (expected ? ": fewer" : ": more") + " records than USERS.BBS");
        }
    }
    return expected ? ReadOutcome::kEntry : ReadOutcome::kEndOfUserBase;
}

ReadOutcome UserBaseFiles::readEntry(UserEntry& entry) {
    switch (readRecord(*streams_.inputs[0], entry.user.bytes.data(), kRecordFiles[0].recordSize,
                       kRecordFiles[0].live)) {
        case Got::kError:
            return ReadOutcome::kFailed;
        case Got::kShort:
            return ReadOutcome::kEndOfUserBase;
        case Got::kWhole:
            break;
    }
    return readCompanions(entry, true);
}

ReadOutcome UserBaseFiles::checkCompanionsEnded() {
    UserEntry spare;
    return readCompanions(spare, false);
}

void UserBaseFiles::writeEntry(const UserEntry& entry) {
    auto view = [](const auto& bytes) {
        return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    };
    streams_.backups[0]->write(view(entry.user.bytes));
    streams_.backups[1]->write(view(entry.lastRead));
    streams_.backups[2]->write(view(entry.combined));
}

std::string companionCountProblem(const std::array<InputFile*, 3>& files, const char* extension) {
    std::uint64_t counts[3] = {};
    for (std::size_t i = 0; i < 3; ++i) {
        FileInfo info;
        if (!files[i]->describe(info).ok() || !info.regular) return "";
        counts[i] = info.size / kRecordFiles[i].recordSize;
    }
    const char* names[] = {"LASTREAD", "COMBINED"};
    for (int i = 1; i < 3; ++i) {
        if (counts[i] != counts[0]) {
            return std::string("Unable to read ") + names[i - 1] + extension +
                   (counts[i] < counts[0] ? ": fewer" : ": more") + " records than USERS" +
                   extension;
        }
    }
    return "";
}

DirectoryRead readDisplayFileDirectory(InputFile& config) {
    std::array<unsigned char, kDisplayDirectoryWidth> field{};
    DirectoryRead result;
    result.status = config.seek(kDisplayDirectoryOffset);
    if (!result.status.ok()) return result;
    ReadResult r = config.read(field.data(), field.size());
    result.status = std::move(r.status);
    result.text = textOf<kDisplayDirectoryMax>(field.data());
    return result;
}

}  // namespace quill

#include "userbase/user_base_files.h"

namespace quill {

UserBaseFiles::UserBaseFiles(UserBaseStreams streams)
    : in_(std::move(streams)),
      usersBackup_("USERS.BAK", std::move(in_.usersBackup)),
      lastReadBackup_("LASTREAD.BAK", std::move(in_.lastReadBackup)),
      combinedBackup_("COMBINED.BAK", std::move(in_.combinedBackup)) {}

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
    } companions[] = {{*in_.lastRead, entry.lastRead.data(), kLastReadRecordSize, "LASTREAD.BBS"},
                      {*in_.combined, entry.combined.data(), kCombinedRecordSize, "COMBINED.BBS"}};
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
    switch (readRecord(*in_.users, entry.user.bytes.data(), kUserRecordSize, "USERS.BBS")) {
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
    usersBackup_.write(view(entry.user.bytes));
    lastReadBackup_.write(view(entry.lastRead));
    combinedBackup_.write(view(entry.combined));
}

void UserBaseFiles::finish(std::vector<StreamFailure>& failures) {
    finishInto(usersBackup_, true, failures);
    finishInto(lastReadBackup_, true, failures);
    finishInto(combinedBackup_, true, failures);
}

std::string companionCountProblem(InputFile& users, InputFile& lastRead, InputFile& combined,
                                  const char* extension) {
    const struct {
        InputFile& file;
        std::size_t size;
    } files[] = {
        {users, kUserRecordSize}, {lastRead, kLastReadRecordSize}, {combined, kCombinedRecordSize}};
    std::uint64_t counts[3] = {};
    for (int i = 0; i < 3; ++i) {
        FileInfo info;
        if (!files[i].file.describe(info).ok() || !info.regular) return "";
        counts[i] = info.size / files[i].size;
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

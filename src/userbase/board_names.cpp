#include "userbase/board_names.h"

#include <algorithm>
#include <iterator>
#include <vector>

namespace quill {
namespace {

// `name` spelt as `like` is: the base name as `like` has it, and each letter of the extension
// in the case of the letter of `like`'s extension at its place (or its last).
std::string spelledLike(const std::string& like, const std::string& name) {
    const auto likeDot = like.rfind('.'), nameDot = name.rfind('.');
    if (likeDot == std::string::npos || nameDot == std::string::npos) return name;
    const std::string likeExtension = like.substr(likeDot + 1);
    std::string extension = name.substr(nameDot + 1);
    for (std::size_t i = 0; i < extension.size() && !likeExtension.empty(); ++i) {
        const char model = likeExtension[std::min(i, likeExtension.size() - 1)];
        char& c = extension[i];
        if (model >= 'a' && model <= 'z' && c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (model >= 'A' && model <= 'Z' && c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return like.substr(0, likeDot + 1) + extension;
}

// Two entries DOS would see as one name.
std::string caseClash(const std::string& name, const FoundName& found) {
    return "Unable to open " + name + ": " + found.clash + " differ only in case";
}

}  // namespace

std::string BoardNames::created(const char* name) const {
    return lowerCase_ ? lowerAscii(name) : std::string(name);
}

std::string BoardNames::find(FileSystem& fs) {
    // Looked up together, so the directory is read once; settled in this order, so the first
    // clash is the one said.
    const char* const wanted[] = {
        kRecordFiles[0].live,   kRecordFiles[1].live,   kRecordFiles[2].live,
        kRecordFiles[0].backup, kRecordFiles[1].backup, kRecordFiles[2].backup,
        kSwapTemporary,         kGenerationRecord,      kHistory,
        kConfiguration};
    const std::vector<FoundName> found = fs.findNames({std::begin(wanted), std::end(wanted)});
    std::size_t next = 0;
    std::string clash;
    auto look = [&](std::string& into, bool created) {
        const char* name = wanted[next];
        const FoundName& f = found[next++];
        if (!f.clash.empty()) {
            clash = caseClash(name, f);
            return false;
        }
        into = f.found || !created ? f.path : this->created(name);
        return true;
    };
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
        if (!look(names_.live[i], false)) return clash;
    lowerCase_ = names_.live[0] == lowerAscii(kRecordFiles[0].live);
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        if (!look(names_.backup[i], false)) return clash;
        // The .BAK of users.bbs is users.bak.
        bool there = false;
        if (Status s = fs.lookFor(names_.backup[i], there); !s.ok())
            return std::string("Unable to open ") + kRecordFiles[i].backup + ": " + s.text();
        if (!there) names_.backup[i] = spelledLike(names_.live[i], kRecordFiles[i].backup);
    }
    if (!look(names_.temporary, true)) return clash;
    if (!look(names_.generationRecord, true)) return clash;
    if (!look(names_.history, true)) return clash;
    if (!look(configuration_, false)) return clash;
    return "";
}

std::vector<BoardNames::Report> BoardNames::reportPaths(
    FileSystem& fs, const std::vector<std::string>& names,
    const std::vector<std::string>& paths) const {
    const std::vector<FoundName> found = fs.findNames(paths);
    std::vector<Report> reports;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        Report& report = reports.emplace_back();
        if (!found[i].clash.empty()) {
            report.clash = caseClash(names[i], found[i]);
            report.path = paths[i];
            continue;
        }
        // A new file beside USERS.BBS takes its case; one in another directory keeps its name.
        const bool here = paths[i].find_first_of("/\\") == std::string::npos;
        report.path = !found[i].found && here ? created(paths[i].c_str()) : found[i].path;
    }
    return reports;
}

}  // namespace quill

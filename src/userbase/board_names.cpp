#include "userbase/board_names.h"

#include <algorithm>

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
    std::string clash;
    auto look = [&](const char* name, std::string& into, bool created) {
        const FoundName found = fs.findName(name);
        if (!found.clash.empty()) {
            clash = caseClash(name, found);
            return false;
        }
        into = found.found || !created ? found.path : this->created(name);
        return true;
    };
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
        if (!look(kRecordFiles[i].live, names_.live[i], false)) return clash;
    lowerCase_ = names_.live[0] == lowerAscii(kRecordFiles[0].live);
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        if (!look(kRecordFiles[i].backup, names_.backup[i], false)) return clash;
        // The .BAK of users.bbs is users.bak.
        if (!fs.hasEntry(names_.backup[i]))
            names_.backup[i] = spelledLike(names_.live[i], kRecordFiles[i].backup);
    }
    if (!look(kSwapTemporary, names_.temporary, true)) return clash;
    if (!look(kManifest, names_.manifest, true)) return clash;
    if (!look(kHistory, names_.history, true)) return clash;
    if (!look(kConfiguration, configuration_, false)) return clash;
    return "";
}

std::string BoardNames::reportPath(FileSystem& fs, const std::string& name, const std::string& path,
                                   std::string& clash) const {
    const FoundName found = fs.findName(path);
    if (!found.clash.empty()) {
        clash = caseClash(name, found);
        return path;
    }
    // A new file beside USERS.BBS takes its case; one in another directory keeps its name.
    const bool here = path.find_first_of("/\\") == std::string::npos;
    return !found.found && here ? created(path.c_str()) : found.path;
}

}  // namespace quill

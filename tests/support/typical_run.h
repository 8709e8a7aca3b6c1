// The documented example: five users and the typical policy, with every file the run leaves
// behind, for the suites that run the built program on Linux and under Wine.
#pragma once

#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "support/golden.h"
#include "support/user_base_builder.h"

namespace quill::testing {

inline const std::vector<std::string> kTypicalPolicy = {"Ram3",   "Llow10", "Lnor20", "FnorD4",
                                                        "FlowC5", "Del30",  "Kil5",   "Log"};

// Every file of the directory after the typical run over exampleUsers(), the display-file
// directory `directory` holding the bulletins, on Tuesday 6 November 1990 02:30:05.
inline std::map<std::string, std::string> typicalRunFiles(const std::string& directory = "") {
    const auto users = exampleUsers();
    const UserBaseImage base = makeUserBase(users);
    std::string u, l, c;
    // Night Owl and Silent Reader above the limit: level 10, C5 on, D4 off; Busy Poster within
    // it with a ratio of 0.5 and more calls than Ram: the bonus level 50, D4 on, C5 off.
    for (auto [index, level, c5] : {std::tuple{0, 10, true}, {3, 10, true}, {4, 50, false}}) {
        UserEntry e = makeEntry(users[static_cast<std::size_t>(index)], index);
        e.user.setLevel(static_cast<std::int16_t>(level));
        e.user.flagByte(2) = c5 ? 0x10 : 0x00;
        e.user.flagByte(3) = c5 ? 0x00 : 0x08;
        u += asString(e.user.bytes);
        l += asString(e.lastRead);
        c += asString(e.combined);
    }
    return {
        {"USERS.BBS", u},
        {"LASTREAD.BBS", l},
        {"COMBINED.BBS", c},
        {"USERS.BAK", base.users},
        {"LASTREAD.BAK", base.lastRead},
        {"COMBINED.BAK", base.combined},
        {"CONFIG.RA", makeConfig(directory)},
        {"RATIO.LOG", golden("ratio_log_example.log")},
        {directory + "quillm.asc", exampleBulletin(false)},
        {directory + "quillm.ans", exampleBulletin(true)},
    };
}

}  // namespace quill::testing

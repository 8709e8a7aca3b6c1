// Small vocabulary for tests: users described by the fields the policy reads, laid out as
// records whose other bytes hold a recognisable pattern, and whole user bases in memory.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "userbase/records.h"

namespace quill::testing {

struct UserProfile {
    std::string name = "Night Owl";
    std::string lastCall = "12-15-26";
    int level = 20;
    int calls = 40;
    int messages = 8;
    std::uint8_t attribute = 0;
    std::array<std::uint8_t, 4> flags{};
};

inline UserRecord makeUser(const UserProfile& profile, int serial = 0) {
    UserRecord r;
    // Bytes the policy never reads: a pattern that shows any change or shift.
    for (std::size_t i = 0; i < r.bytes.size(); ++i) {
        r.bytes[i] =
            static_cast<unsigned char>(0xA5 ^ (i * 7 + static_cast<std::size_t>(serial) * 13));
    }
    auto counted = [&r](std::size_t offset, std::size_t max, const std::string& text) {
        r.bytes[offset] = static_cast<unsigned char>(text.size());
        for (std::size_t i = 0; i < text.size() && i < max; ++i)
            r.bytes[offset + 1 + i] = static_cast<unsigned char>(text[i]);
    };
    counted(kNameOffset, kNameMax, profile.name);
    counted(kLastCallOffset, kLastCallMax, profile.lastCall);
    r.bytes[kAttributeOffset] = profile.attribute;
    for (int i = 0; i < 4; ++i)
        r.flagByte(i) = profile.flags[static_cast<std::size_t>(i)];
    r.set16(kMessagesOffset, static_cast<std::int16_t>(profile.messages));
    r.setLevel(static_cast<std::int16_t>(profile.level));
    r.set16(kCallsOffset, static_cast<std::int16_t>(profile.calls));
    return r;
}

inline UserEntry makeEntry(const UserProfile& profile, int serial = 0) {
    UserEntry e;
    e.user = makeUser(profile, serial);
    for (std::size_t i = 0; i < e.lastRead.size(); ++i)
        e.lastRead[i] = static_cast<unsigned char>(i + static_cast<std::size_t>(serial));
    for (std::size_t i = 0; i < e.combined.size(); ++i)
        e.combined[i] = static_cast<unsigned char>(0x40 + i + static_cast<std::size_t>(serial));
    return e;
}

template <class Bytes>
std::string asString(const Bytes& bytes) {
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

struct UserBaseImage {
    std::string users, lastRead, combined;
};

inline UserBaseImage makeUserBase(const std::vector<UserProfile>& profiles) {
    UserBaseImage image;
    int serial = 0;
    for (const UserProfile& profile : profiles) {
        UserEntry e = makeEntry(profile, serial++);
        image.users += asString(e.user.bytes);
        image.lastRead += asString(e.lastRead);
        image.combined += asString(e.combined);
    }
    return image;
}

// A CONFIG.RA whose display-file directory is `directory`.
inline std::string makeConfig(const std::string& directory, std::size_t size = 1024) {
    std::string config(size, '\x5A');
    config[kDisplayDirectoryOffset] = static_cast<char>(directory.size());
    config.replace(kDisplayDirectoryOffset + 1, directory.size(), directory);
    return config;
}

inline UserProfile user(const char* name, const char* lastCall, int level, int calls,
                        int messages) {
    UserProfile u;
    u.name = name;
    u.lastCall = lastCall;
    u.level = level;
    u.calls = calls;
    u.messages = messages;
    return u;
}

// Five users seen on Tuesday 6 November 1990 with Ram3, levels 10/20/50, Del30 and Kil5: one
// stays with the ratio 5.00 and goes down to 10, one has not called for too long, one is
// deleted by both rules, one never posted, and one with the ratio 0.50 gets the bonus level.
inline std::vector<UserProfile> exampleUsers() {
    return {user("Night Owl", "11-01-90", 20, 40, 8), user("Data Hound", "01-15-90", 20, 40, 8),
            user("Old Timer", "01-01-89", 3, 40, 8), user("Silent Reader", "11-05-90", 20, 12, 0),
            user("Busy Poster", "11-06-90", 20, 10, 20)};
}

}  // namespace quill::testing

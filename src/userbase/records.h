// Record formats of the user base. Every file is a plain run of fixed-size records, no header,
// no trailer; integers are two-byte little-endian two's complement.
//
// USERS.BBS, 158 bytes a user:
//   0 name (counted, 35) | 36 ... | 110 last call "MM-DD-YY" (counted, 8) | 119 attribute
//   | 120 flag sets A..D | 124 credit and pending counters | 128 messages posted | 130 ...
//   | 132 security level | 134 calls | 136 ...
// LASTREAD.BBS, 400 bytes, and COMBINED.BBS, 25 bytes a user, are carried through unread.
// CONFIG.RA: the display-file directory, counted (57), at offset 812.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "userbase/counted_string.h"

namespace quill {

constexpr std::size_t kUserRecordSize = 158;
constexpr std::size_t kLastReadRecordSize = 400;
constexpr std::size_t kCombinedRecordSize = 25;

constexpr std::size_t kNameOffset = 0;
constexpr std::size_t kNameMax = 35;
constexpr std::size_t kLastCallOffset = 110;
constexpr std::size_t kLastCallMax = 8;
constexpr std::size_t kAttributeOffset = 119;
constexpr std::uint8_t kNoKillBit = 0x10;  // the inactivity rule spares this user
constexpr std::size_t kFlagsOffset = 120;
constexpr int kFlagSets = 4;  // A to D; the bytes after them are counters, not flags
constexpr std::size_t kMessagesOffset = 128;
constexpr std::size_t kLevelOffset = 132;
constexpr std::size_t kCallsOffset = 134;

constexpr std::size_t kDisplayDirectoryOffset = 812;
constexpr std::size_t kDisplayDirectoryWidth = 58;
constexpr std::size_t kDisplayDirectoryMax = 57;

using NameText = FieldText<kNameMax>;
using DateText = FieldText<kLastCallMax>;
using DirectoryText = FieldText<kDisplayDirectoryMax>;

struct UserRecord {
    std::array<unsigned char, kUserRecordSize> bytes{};

    NameText name() const { return textOf<kNameMax>(&bytes[kNameOffset]); }
    DateText lastCall() const { return textOf<kLastCallMax>(&bytes[kLastCallOffset]); }
    std::uint8_t attribute() const { return bytes[kAttributeOffset]; }
    // `set` is 0 for A up to kFlagSets - 1.
    std::uint8_t& flagByte(int set) { return bytes[kFlagsOffset + static_cast<std::size_t>(set)]; }
    std::uint8_t flagByte(int set) const {
        return bytes[kFlagsOffset + static_cast<std::size_t>(set)];
    }
    std::int16_t messages() const { return get16(kMessagesOffset); }
    std::int16_t level() const { return get16(kLevelOffset); }
    void setLevel(std::int16_t level) { set16(kLevelOffset, level); }
    std::int16_t calls() const { return get16(kCallsOffset); }

    std::int16_t get16(std::size_t offset) const {
        return static_cast<std::int16_t>(bytes[offset] | (bytes[offset + 1] << 8));
    }
    void set16(std::size_t offset, std::int16_t value) {
        auto v = static_cast<std::uint16_t>(value);
        bytes[offset] = static_cast<unsigned char>(v & 0xFF);
        bytes[offset + 1] = static_cast<unsigned char>(v >> 8);
    }
};

// The three records of one user.
struct UserEntry {
    UserRecord user;
    std::array<unsigned char, kLastReadRecordSize> lastRead{};
    std::array<unsigned char, kCombinedRecordSize> combined{};
};

}  // namespace quill

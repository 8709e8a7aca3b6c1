// Writes a sample user base: USERS.BBS, LASTREAD.BBS, COMBINED.BBS and CONFIG.RA for a number
// of users, the same for the same seed on every machine. The profiles are varied the way a
// real BBS's are: names of every length, callers who have not been back for years, posters
// and lurkers, users who never posted, odd levels, and random bytes in every field the
// maintenance run carries through without reading.
//
//   make_userbase DIR [--users N] [--seed S] [--today YYYY-MM-DD] [--display-dir TEXT]
//                     [--all-stay 1]
//
// With --all-stay every user survives a run with the default settings: no negative levels
// and no last call 1000 days back or more. --help says so; a missing or malformed value is an
// error with status 2.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "userbase/records.h"

namespace {

// Builds every record from one random stream: main seeds a single Random and passes it by
// reference to the helpers, so the output depends on the order and number of draws. Adding,
// dropping or moving a draw changes all bytes after it for a given seed. For each user, main fills
// three buffers with random bytes, then overwrites the fields that need plausible values, and
// appends one record to each of three files. The configuration block comes last from the same
// stream. Dates go through day numbers, so that counting back from today is a plain subtraction.
struct Random {
    std::uint64_t state;
    std::uint64_t next() {  // splitmix64: the same sequence everywhere
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // `n` must be positive, since zero would divide by zero.
    int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }
    // Both ends are included, and `hi` must not be less than `lo`.
    int between(int lo, int hi) { return lo + below(hi - lo + 1); }
    bool chance(int percent) { return below(100) < percent; }
    unsigned char byte() { return static_cast<unsigned char>(next()); }
};

// Days since 1970-01-01 and back (proleptic Gregorian).
long daysFromCivil(int y, int m, int d) {
    // The year is counted from March, so a leap day falls at its very end and shifts no other
    // month.
    y -= m <= 2;
    // Taking off 399 makes the division round down for negative years too, which keeps `yoe`
    // within 0 to 399.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const long yoe = y - era * 400;
    // Day of the March-based year: 1 March gives 0 and 29 February gives (153 * 11 + 2) / 5 + 28 =
    // 365.
    const long doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const long doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 400 years hold 146097 days, and 719468 moves day 0 to 1970-01-01. For that date era is 4 and
    // doe 135080, and 584388 + 135080 - 719468 = 0.
    return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, with the same March-based years; dateOf relies on the two matching
// exactly.
void civilFromDays(long z, int& y, int& m, int& d) {
    z += 719468;
    const long era = (z >= 0 ? z : z - 146096) / 146097;
    const long doe = z - era * 146097;
    // The corrections take out the leap days passed so far in the era, so that dividing by 365
    // gives the right year at its edges as well.
    const long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long mp = (5 * doy + 2) / 153;
    d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    // January and February belong to the March-based year before, so they get one year added back.
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// A \x escape takes in every hex digit that follows it, so a new name with a letter from a to f
// right after one needs its literal split there. The table's size and order also decide which name
// a seed gives.
const char* const kFirst[] = {"Night",   "Data",      "Old",          "Silent",      "Busy",
                              "Red",     "Blue",      "Iron",         "Lazy",        "Modem",
                              "Byte",    "Pixel",     "Captain",      "Doctor",      "Lady",
                              "Mister",  "Zak",       "Ana",          "Jean-Pierre", "Bj\x94rn",
                              "Ren\x82", "M\x81ller", "Fran\x87oise", "Kim",         "Ola"};
const char* const kLast[] = {"Owl",
                             "Hound",
                             "Timer",
                             "Reader",
                             "Poster",
                             "Baron",
                             "Wizard",
                             "Sysop",
                             "Hacker",
                             "Rider",
                             "Smith",
                             "Dubois",
                             "Lef\x8Avre",
                             "Nakamura",
                             "Van der Berg",
                             "O'Brien",
                             "\xDB\xB2\xB1\xB0",
                             "Xx"};

// `field` needs max + 1 bytes, the count byte included, and `max` may not exceed 255. The filler
// covers the whole field before the text goes in, so the number of draws does not depend on the
// text: another --today leaves the rest of the output as it was.
void putCounted(unsigned char* field, std::size_t max, const std::string& text, Random& rnd) {
    // Left-over bytes of an earlier, longer text stand after the count.
    for (std::size_t i = 1; i <= max; ++i)
        field[i] = rnd.chance(50) ? rnd.byte() : ' ';
    const std::size_t n = std::min(text.size(), max);
    field[0] = static_cast<unsigned char>(n);
    std::copy_n(text.data(), n, field + 1);  // a counted string: no terminator
}

// Low byte first, whatever the machine's own order. Negative levels are stored in two's
// complement: -300 becomes 0xFED4, written as D4 FE.
void put16(unsigned char* at, int value) {
    auto v = static_cast<std::uint16_t>(value);
    at[0] = static_cast<unsigned char>(v & 0xFF);
    at[1] = static_cast<unsigned char>(v >> 8);
}

std::string makeName(Random& rnd) {
    std::string name = kFirst[rnd.below(sizeof kFirst / sizeof *kFirst)];
    if (rnd.chance(85)) name += std::string(" ") + kLast[rnd.below(sizeof kLast / sizeof *kLast)];
    // Every length up to the field's 35 characters turns up.
    const int target = rnd.chance(30) ? rnd.between(1, 35) : 0;
    // A target of 0 leaves the name alone. Otherwise it is padded or cut to fit: with "Night Owl",
    // 12 adds three random letters and 3 leaves "Nig".
    if (target > 0) {
        while (static_cast<int>(name.size()) < target)
            name += static_cast<char>('a' + rnd.below(26));
        name.resize(static_cast<std::size_t>(target));
    }
    return name;
}

// The limits are cumulative over one draw: 35% get level 20, 20% get 10, and so on. 5% are
// negative, from -1 to -300, and the last 10% fall anywhere from 0 to 100.
int makeLevel(Random& rnd) {
    const int pick = rnd.below(100);
    if (pick < 35) return 20;
    if (pick < 55) return 10;
    if (pick < 65) return 50;
    if (pick < 72) return 100;
    if (pick < 78) return 0;
    if (pick < 85) return rnd.between(1, 5);
    if (pick < 90) return -rnd.between(1, 300);
    return rnd.between(0, 100);
}

const char* const kUsage =
    "usage: make_userbase DIR [--users N] [--seed S] [--today YYYY-MM-DD] [--display-dir TEXT]\n"
    "                     [--all-stay 1]\n"
    "Writes a sample user base into DIR: USERS.BBS, LASTREAD.BBS, COMBINED.BBS and CONFIG.RA.\n"
    "  --users N         how many users (300)\n"
    "  --seed S          the seed of the made-up data; the same seed gives the same bytes (1990)\n"
    "  --today DATE      the day the last calls are counted back from (today)\n"
    "  --display-dir T   the display-file directory CONFIG.RA names (none: the current one)\n"
    "  --all-stay 1      no user a run with the default policy would delete\n";

// A whole number of digits only, within `most`.
bool numberOf(const char* text, unsigned long long most, unsigned long long& value) {
    // Without this test an empty text would skip the loop and pass as 0.
    if (!*text) return false;
    value = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return false;
        const unsigned digit = static_cast<unsigned>(*c - '0');
        // Tested before multiplying, so `value` cannot overflow even when `most` is the largest
        // 64-bit number. With a limit of 255 and 25 read so far, a 5 passes as (255 - 5) / 10 is
        // 25, but a 6 gives 24 and is refused. `most` must be at least 9, or the subtraction wraps
        // around.
        if (value > (most - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

// "YYYY-MM-DD" of a real date.
bool dateOf(const char* text, int& y, int& m, int& d) {
    // The length comes first, as the fixed positions read below exist only in a text of ten
    // characters.
    if (std::strlen(text) != 10 || text[4] != '-' || text[7] != '-') return false;
    for (int i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    // atoi stops at the dash, so each call reads just its own part.
    y = std::atoi(text);
    m = std::atoi(text + 5);
    d = std::atoi(text + 8);
    if (y < 1 || m < 1 || m > 12 || d < 1) return false;
    int back = 0, month = 0, day = 0;
    civilFromDays(daysFromCivil(y, m, d), back, month, day);
    // The year needs no comparison: a day of at most 99 cannot run on into the same month a year
    // later.
    return month == m && day == d;  // 2027-02-30 comes back as March
}

// Returns the exit status, so that main can report and leave in one statement.
int usageError(const char* message, const std::string& detail) {
    std::fprintf(stderr, "make_userbase: %s%s\n%s", message, detail.c_str(), kUsage);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Looked for ahead of all other parsing, so --help wins anywhere on the line, even where an
    // option's value would stand.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--help" || word == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    }
    if (argc < 2 || argv[1][0] == '-') return usageError("no directory given", "");
    const std::string dir = argv[1];
    unsigned long long number = 0;
    long users = 300;
    std::uint64_t seed = 1990;
    // Today by the local clock, as the run that follows counts days.
    const std::time_t now = std::time(nullptr);
    // localtime returns a pointer to storage shared with later calls, so the fields are copied out
    // at once.
    const std::tm* local = std::localtime(&now);
    int ty = local->tm_year + 1900, tm = local->tm_mon + 1, td = local->tm_mday;
    std::string displayDir;
    bool allStay = false;
    // Options are read in pairs, which is why --all-stay takes a value too; any value but "0"
    // turns it on.
    for (int i = 2; i < argc; i += 2) {
        const std::string opt = argv[i];
        if (i + 1 >= argc) return usageError(opt.c_str(), " needs a value");
        const char* value = argv[i + 1];
        if (opt == "--users") {
            // The limit also keeps the number within a 32-bit long.
            if (!numberOf(value, 100000000, number))
                return usageError("--users needs a number of users, not ", value);
            users = static_cast<long>(number);
        } else if (opt == "--seed") {
            if (!numberOf(value, UINT64_MAX, number))
                return usageError("--seed needs a number, not ", value);
            seed = number;
        } else if (opt == "--today") {
            if (!dateOf(value, ty, tm, td))
                return usageError("--today needs a date as YYYY-MM-DD, not ", value);
        } else if (opt == "--all-stay") {
            allStay = std::strcmp(value, "0") != 0;
        } else if (opt == "--display-dir") {
            displayDir = value;
        } else {
            return usageError("unknown option ", opt);
        }
    }

    Random rnd{seed};
    const long today = daysFromCivil(ty, tm, td);
    // The directory must already exist. A failed open is not reported here: the stream keeps its
    // error state until the check at the end.
    std::ofstream usersFile(dir + "/USERS.BBS", std::ios::binary);
    std::ofstream lastReadFile(dir + "/LASTREAD.BBS", std::ios::binary);
    std::ofstream combinedFile(dir + "/COMBINED.BBS", std::ios::binary);
    std::vector<unsigned char> user(quill::kUserRecordSize), lastRead(quill::kLastReadRecordSize),
        combined(quill::kCombinedRecordSize);

    for (long u = 0; u < users; ++u) {
        // The random fill has to come before the fields are set, or it would wipe them out.
        for (auto& b : user)
            b = rnd.byte();
        for (auto& b : lastRead)
            b = rnd.byte();
        for (auto& b : combined)
            b = rnd.byte();

        putCounted(&user[quill::kNameOffset], quill::kNameMax, makeName(rnd), rnd);

        // Most callers were here lately; some have not been back for years.
        const int spread = rnd.below(100);
        // 60% called within 30 days, 25% within a year and 15% longer ago. Each branch draws once,
        // so --all-stay does not shift the stream. Its limit of 980 days leaves room to run the
        // maintenance up to 19 days after the chosen date.
        const long back = spread < 60   ? rnd.between(0, 30)
                          : spread < 85 ? rnd.between(31, 365)
                                        : rnd.between(366, allStay ? 980 : 3000);
        int y, m, d;
        civilFromDays(today - back, y, m, d);
        char date[16];
        std::snprintf(date, sizeof date, "%02d-%02d-%02d", m, d, y % 100);
        putCounted(&user[quill::kLastCallOffset], quill::kLastCallMax, date, rnd);

        // A few are exempt from the policy through flag A1, the default exemption flag.
        unsigned char& setA = user[quill::kFlagsOffset];
        // The bit is cleared as well as set, since the random fill would leave it on for about
        // half the users. The other seven bits stay random.
        setA = rnd.chance(5) ? setA | 0x01 : setA & 0xFE;

        unsigned char attribute = rnd.byte();
        attribute = rnd.chance(10) ? attribute | quill::kNoKillBit : attribute & ~quill::kNoKillBit;
        user[quill::kAttributeOffset] = attribute;

        const int calls = rnd.between(1, rnd.chance(10) ? 30000 : 3000);
        const int kind = rnd.below(100);
        int messages = 0;  // a fifth never posted
        // With fewer than 8 calls the division gives 0, and max keeps the range valid as 1 to 1.
        if (kind >= 20 && kind < 60) messages = rnd.between(1, std::max(1, calls / 8));  // lurkers
        // 100 calls give 26 to 200 messages here, against 1 to 12 for a lurker.
        if (kind >= 60) messages = rnd.between(calls / 4 + 1, calls * 2);                // posters
        put16(&user[quill::kMessagesOffset], messages);
        const int level = makeLevel(rnd);
        // Only the sign changes, so -120 becomes 120 and the draws stay the same.
        put16(&user[quill::kLevelOffset], allStay && level < 0 ? -level : level);
        put16(&user[quill::kCallsOffset], calls);

        // Each pass appends one record to all three files, so records at the same position belong
        // to the same user.
        usersFile.write(reinterpret_cast<const char*>(user.data()),
                        static_cast<std::streamsize>(user.size()));
        lastReadFile.write(reinterpret_cast<const char*>(lastRead.data()),
                           static_cast<std::streamsize>(lastRead.size()));
        combinedFile.write(reinterpret_cast<const char*>(combined.data()),
                           static_cast<std::streamsize>(combined.size()));
    }

    std::vector<unsigned char> config(1024);
    for (auto& b : config)
        b = rnd.byte();
    // Set after the random fill. With no directory given the count is 0 and only filler follows
    // it.
    putCounted(&config[quill::kDisplayDirectoryOffset], quill::kDisplayDirectoryMax, displayDir,
               rnd);
    std::ofstream configFile(dir + "/CONFIG.RA", std::ios::binary);
    configFile.write(reinterpret_cast<const char*>(config.data()),
                     static_cast<std::streamsize>(config.size()));

    // Closing flushes what is still buffered, so a full disk may show only now; the check has to
    // come after it.
    usersFile.close();
    lastReadFile.close();
    combinedFile.close();
    configFile.close();
    if (!usersFile || !lastReadFile || !combinedFile || !configFile) {
        std::fprintf(stderr, "%s: could not write the user base in %s\n", argv[0], dir.c_str());
        return 1;
    }
    return 0;
}

/*
 * Turns a generation record into its checksummed text and back into a struct. Writing gathers the
 * lines in a fixed order, joins them with CR LF and ends with a CRC-32 of all that precedes it.
 * Reading checks that sum before anything else, takes the version from the title, then walks the
 * lines in the writer's order with one LineReader, whose position is the only state the parsing
 * helpers share. No line is skipped or reordered, so a line added to the writer needs its reader
 * at the same place. A mismatch anywhere gives no record at all, never a half-filled one.
 */
#include "userbase/generation_record.h"

#include <cstdio>
#include <vector>

#include "userbase/iso_date.h"
#include "userbase/record_files.h"

namespace quill {
namespace {

// Only this title is written; the two older ones are kept so that versionOf still knows them.
constexpr std::string_view kTitle = "QUILLMETER generation record 3";
constexpr std::string_view kSecondTitle = "QUILLMETER generation record 2";
constexpr std::string_view kFirstTitle = "QUILLMETER generation record 1";
constexpr std::string_view kEnd = "\r\n";

// The usual reflected CRC-32, worked out bit by bit without a table. Where the low bit is set, 0 -
// 1 gives a mask of all ones and the polynomial is XORed in; where it is clear, the mask is 0 and
// only the shift remains.
std::uint32_t crc32(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char byte : bytes) {
        crc ^= byte;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// An identity without a digest leaves the " digest" part out altogether, which identityOf accepts.
// Everything but the name takes at most 131 characters, so 200 leaves ample room for a file name.
std::string identityLine(const char* name, const FileIdentity& id) {
    char digest[40] = "";
    if (id.digest)
        std::snprintf(digest, sizeof digest, " digest %016llx",
                      static_cast<unsigned long long>(*id.digest));
    char text[200];
    std::snprintf(text, sizeof text, "%s: size %llu%s modified-ns %lld file %llu/%llu", name,
                  static_cast<unsigned long long>(id.size), digest,
                  static_cast<long long>(id.modified), static_cast<unsigned long long>(id.device),
                  static_cast<unsigned long long>(id.inode));
    return text;
}

// Sixteen lower-case hexadecimal digits, as identityLine writes them.
bool digestOf(std::string_view& text, std::uint64_t& value) {
    if (text.size() < 16) return false;
    value = 0;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (digit < 0) return false;
        // Four bits a digit: sixteen digits fill the 64 bits exactly, so no overflow check is
        // needed here.
        value = value << 4 | static_cast<std::uint64_t>(digit);
    }
    text.remove_prefix(16);
    return true;
}

// Reads the lines of a generation record one at a time, each exactly as the writer makes it.
class LineReader {
  public:
    // Holds a view, not a copy: the text must outlive the reader and every line or value it hands
    // out.
    explicit LineReader(std::string_view text) : rest_(text) {}

    bool next(std::string_view& line) {
        // Only CR LF ends a line. A bare LF stays inside the line and makes its comparison fail,
        // and a last line without CR LF is not handed out.
        const auto end = rest_.find(kEnd);
        if (end == std::string_view::npos) return false;
        line = rest_.substr(0, end);
        rest_.remove_prefix(end + kEnd.size());
        return true;
    }
    bool expect(std::string_view wanted) {
        std::string_view line;
        return next(line) && line == wanted;
    }
    // A line "PREFIX" followed by the value, which is returned.
    bool value(std::string_view prefix, std::string_view& value) {
        std::string_view line;
        // The line is used up even when the prefix does not match, so an optional line must be
        // looked at with peek first.
        if (!next(line) || line.substr(0, prefix.size()) != prefix) return false;
        value = line.substr(prefix.size());
        return true;
    }
    bool done() const { return rest_.empty(); }
    // Whether the next line begins with `prefix`.
    bool peek(std::string_view prefix) const { return rest_.substr(0, prefix.size()) == prefix; }

  private:
    std::string_view rest_;
};

// Digits only, no sign, no leading zero but for 0 itself, within 64 bits.
bool unsignedOf(std::string_view& text, std::uint64_t& value) {
    std::size_t n = 0;
    value = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        const unsigned digit = static_cast<unsigned>(text[n] - '0');
        // Tests before multiplying, so the value never wraps. After 1844674407370955161 a digit 5
        // gives the greatest 64-bit number and passes; for a digit 6 the limit drops to
        // 1844674407370955160 and the number is refused.
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
        ++n;
    }
    // Each number has one spelling, the writer's: "0" passes, "007" and an empty text do not. The
    // text moves on only after success.
    if (n == 0 || (n > 1 && text[0] == '0')) return false;
    text.remove_prefix(n);
    return true;
}

// Removes `word` from the front of `text`. Where it is not there the text stays as it was, so a
// caller can try an optional word and go on.
bool take(std::string_view& text, std::string_view word) {
    if (text.substr(0, word.size()) != word) return false;
    text.remove_prefix(word.size());
    return true;
}

// Takes the line apart from left to right, each step cutting off what it has read; anything left
// at the end refuses it. On failure `id` may be partly filled, and the caller must drop it.
bool identityOf(LineReader& lines, const char* name, int version, FileIdentity& id) {
    std::string_view text;
    if (!lines.value(std::string(name) + ": size ", text)) return false;
    std::uint64_t modified = 0;
    bool negative = false;
    if (!unsignedOf(text, id.size)) return false;
    std::uint64_t digest = 0;
    // A version 1 line that did have a digest fails at the next step, where " modified-ns " is
    // wanted.
    if (version >= 2 && take(text, " digest ")) {
        if (!digestOf(text, digest)) return false;
        id.digest = digest;
    }
    if (!take(text, " modified-ns ")) return false;
    // The sign is taken here because unsignedOf accepts none. Holding the magnitude to INT64_MAX
    // keeps both the cast and the negation in range.
    negative = take(text, "-");
    if (!unsignedOf(text, modified) || modified > static_cast<std::uint64_t>(INT64_MAX))
        return false;
    // "-0" is refused: the writer never makes it.
    if (negative && modified == 0) return false;
    id.modified =
        negative ? -static_cast<std::int64_t>(modified) : static_cast<std::int64_t>(modified);
    return take(text, " file ") && unsignedOf(text, id.device) && take(text, "/") &&
           unsignedOf(text, id.inode) && text.empty();
}

bool isIsoDate(std::string_view text) {
    return dayCountOf(text).has_value();
}

}  // namespace

// Without a digest sameContent is false for every file, so such an identity can match only by
// inode, size and time.
FileIdentity FileIdentity::of(const FileInfo& info) {
    return FileIdentity{info.size, info.modified, info.device, info.inode, std::nullopt};
}

FileIdentity FileIdentity::of(const FileInfo& info, std::uint64_t digest) {
    return FileIdentity{info.size, info.modified, info.device, info.inode, digest};
}

// Gives the copy the other's `filed` and compares whole records, so a field added to the struct
// later counts here without a change.
bool sameRecord(const GenerationRecord& a, const GenerationRecord& b) {
    GenerationRecord unfiled = a;
    unfiled.filed = b.filed;
    return unfiled == b;
}

std::string formatGenerationRecord(const GenerationRecord& generationRecord) {
    std::vector<std::string> lines = {std::string(kTitle)};
    const bool journal = generationRecord.state == GenerationRecord::State::kSwapUnderWay;
    lines.push_back(journal ? "state: swap under way" : "state: previous generation");
    lines.push_back("swap: " + generationRecord.swapDate);
    if (journal) {
        lines.push_back(generationRecord.mode == SwapMode::kRestore ? "mode: restore"
                                                                    : "mode: nightly run");
        lines.push_back(generationRecord.undoneIsPrevious
                            ? "if undone: previous generation of " + generationRecord.undoDate
                            : "if undone: no record");
        if (!generationRecord.from.empty()) lines.push_back("from: " + generationRecord.from);
    }
    if (!generationRecord.generationDate.empty())
        lines.push_back("generation: " + generationRecord.generationDate);
    if (!generationRecord.liveDate.empty()) lines.push_back("live: " + generationRecord.liveDate);
    // 0 means not filed and is left out; the parser in turn refuses a written 0.
    if (!journal && generationRecord.filed != 0)
        lines.push_back("filed: " + std::to_string(generationRecord.filed));
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        // A journal alternates live and .BAK, file by file; a record has its three .BAK lines
        // first and the live ones, if known, after them. readIdentities follows the same order.
        if (journal) lines.push_back(identityLine(kRecordFiles[i].live, generationRecord.lives[i]));
        lines.push_back(identityLine(kRecordFiles[i].backup, generationRecord.backups[i]));
    }
    if (!journal && generationRecord.placed) {
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
            lines.push_back(identityLine(kRecordFiles[i].live, (*generationRecord.placed)[i]));
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + std::string(kEnd);
    char checksum[32];
    // The sum covers the CR LF of the last line too, and its eight digits keep their leading
    // zeros, since checkedBody compares text, not numbers.
    std::snprintf(checksum, sizeof checksum, "checksum: %08x", static_cast<unsigned>(crc32(text)));
    return text + checksum + std::string(kEnd);
}

namespace {

// The text before the checksum line, where the checksum, the last line, covers every byte of it.
std::optional<std::string_view> checkedBody(std::string_view text) {
    constexpr std::string_view kChecksum = "checksum: ";
    const auto at = text.rfind(kChecksum);
    // The checksum must begin a line. The size test comes first, as `at` - 2 would wrap round for
    // a smaller `at`.
    if (at == std::string_view::npos || at < kEnd.size() ||
        text.substr(at - kEnd.size(), kEnd.size()) != kEnd)
        return {};
    std::string_view sum = text.substr(at + kChecksum.size());
    char expected[16];
    std::snprintf(expected, sizeof expected, "%08x",
                  static_cast<unsigned>(crc32(text.substr(0, at))));
    // Compared together with its CR LF and to the very end, so a byte added after the checksum
    // refuses the text as surely as one changed before it.
    if (sum != std::string(expected) + std::string(kEnd)) return {};
    return text.substr(0, at);
}

// The version its title line gives, 0 for none of ours.
int versionOf(LineReader& lines) {
    std::string_view title;
    if (!lines.next(title)) return 0;
    return title == kTitle ? 3 : title == kSecondTitle ? 2 : title == kFirstTitle ? 1 : 0;
}

// A journal's own lines: who swapped, what an undo leaves, the kept folder a restore takes.
bool readJournalLines(LineReader& lines, GenerationRecord& generationRecord) {
    std::string_view value;
    if (!lines.value("mode: ", value)) return false;
    if (value == "restore") {
        generationRecord.mode = SwapMode::kRestore;
    } else if (value != "nightly run") {
        return false;
    }
    if (!lines.value("if undone: ", value)) return false;
    if (take(value, "previous generation of ")) {
        if (!isIsoDate(value)) return false;
        generationRecord.undoneIsPrevious = true;
        generationRecord.undoDate = std::string(value);
    } else if (value != "no record") {
        return false;
    }
    if (!lines.peek("from: ")) return true;
    // The folder must be one plain path component: "20261218" passes, while an empty name, one
    // with a slash or backslash, "." and ".." refuse the whole record.
    if (!lines.value("from: ", value) || value.empty() ||
        value.find_first_of("/\\") != std::string_view::npos || value == "." || value == "..")
        return false;
    generationRecord.from = std::string(value);
    return true;
}

// A date written only where it differs from the swap's, in records of version 3.
bool readDateLine(LineReader& lines, int version, std::string_view prefix, std::string& into) {
    std::string_view value;
    // An absent line is no failure and leaves `into` empty, which dateOfGeneration takes as the
    // swap's date. In an older version the line is not read here, so one that is present fails as
    // a file line later.
    if (version < 3 || !lines.peek(prefix)) return true;
    if (!lines.value(prefix, value) || !isIsoDate(value)) return false;
    into = std::string(value);
    return true;
}

// The six files a journal names, or the three .BAK files and the live ones a record does.
bool readIdentities(LineReader& lines, int version, bool journal,
                    GenerationRecord& generationRecord) {
    for (std::size_t i = 0; i < kRecordFiles.size(); ++i) {
        if (journal && !identityOf(lines, kRecordFiles[i].live, version, generationRecord.lives[i]))
            return false;
        if (!identityOf(lines, kRecordFiles[i].backup, version, generationRecord.backups[i]))
            return false;
    }
    // A version 3 record may end after its .BAK lines, and `placed` then stays unset. If anything
    // follows, it must be all three live files, gathered aside first so that `placed` is never set
    // in part.
    if (!journal && version >= 3 && !lines.done()) {
        std::array<FileIdentity, 3> placed{};
        for (std::size_t i = 0; i < kRecordFiles.size(); ++i)
            if (!identityOf(lines, kRecordFiles[i].live, version, placed[i])) return false;
        generationRecord.placed = placed;
    }
    // A line left over refuses the record, as a missing one does.
    return lines.done();
}

}  // namespace

std::optional<GenerationRecord> parseGenerationRecord(std::string_view text) {
    const std::optional<std::string_view> body = checkedBody(text);
    if (!body) return {};
    // The reader gets the text without its checksum line, which is why done() can mean that every
    // line was used.
    LineReader lines(*body);
    const int version = versionOf(lines);
    if (version == 0) return {};
    GenerationRecord generationRecord;
    std::string_view value;
    if (!lines.value("state: ", value)) return {};
    if (value == "swap under way") {
        generationRecord.state = GenerationRecord::State::kSwapUnderWay;
    } else if (value != "previous generation") {
        return {};
    }
    if (!lines.value("swap: ", value) || !isIsoDate(value)) return {};
    generationRecord.swapDate = std::string(value);
    const bool journal = generationRecord.state == GenerationRecord::State::kSwapUnderWay;
    if (journal && !readJournalLines(lines, generationRecord)) return {};
    if (!readDateLine(lines, version, "generation: ", generationRecord.generationDate) ||
        !readDateLine(lines, version, "live: ", generationRecord.liveDate))
        return {};
    if (!journal && version >= 3 && lines.peek("filed: ")) {
        // The number must fill the whole value: "12" is read, "12 " is not.
        if (!lines.value("filed: ", value) || !unsignedOf(value, generationRecord.filed) ||
            !value.empty() || generationRecord.filed == 0)
            return {};
    }
    if (!readIdentities(lines, version, journal, generationRecord)) return {};
    return generationRecord;
}

}  // namespace quill

#include "reports/bulletin_pair.h"

#include <cstdio>

#include "reports/display_text.h"

namespace quill {
namespace {

// Code page 437 graphics.
constexpr const char* kHorizontal = "\xC4";             // ─
constexpr const char* kVertical = "\xB3";               // │
constexpr const char* kDoubleVertical = "\xBA";         // ║
constexpr const char* kFullBlock = "\xDB";              // █
constexpr const char* kLightShade = "\xB0";             // ░
constexpr const char* kBlocksOut = "\xDB\xB2\xB1\xB0";  // █▓▒░
constexpr const char* kBlocksIn = "\xB0\xB1\xB2\xDB";   // ░▒▓█

constexpr std::size_t kNameField = 31;
constexpr int kGraphColumns = 46;
constexpr const char* kFooterLabel = "Ratio Bulletin";  // exactly 14 characters

std::string repeat(const char* piece, int times) {
    std::string s;
    for (int i = 0; i < times; ++i)
        s += piece;
    return s;
}

std::string boxTop() {
    return "\n\xDA" + repeat(kHorizontal, 77) + "\xBF";
}
std::string boxBottom() {
    return "\n\xC0" + repeat(kHorizontal, 77) + "\xD9";
}

// ├, 32 ─, then a tick above or below every fifth graph column, ┤.
std::string separator(const char* tick) {
    std::string s = "\n\xC3" + repeat(kHorizontal, 32) + tick;
    for (int i = 0; i < 8; ++i)
        s += repeat(kHorizontal, 4) + tick;
    return s + repeat(kHorizontal, 4) + "\xB4";
}

constexpr const char* kRulerDots = "....1....2....3....4....5....6....7....8....";

}  // namespace

OpenedBulletins openBulletins(FileSystem& fs, std::string_view directory) {
    OpenedBulletins result;
    const std::string dir(directory);
    auto plain = fs.openForWriting(dir + "quillm.asc", OutputMode::kText);
    if (!plain.file) {
        result.failedName = "QUILLM.ASC";
        result.status = std::move(plain.status);
        return result;
    }
    auto ansi = fs.openForWriting(dir + "quillm.ans", OutputMode::kText);
    if (!ansi.file) {
        result.failedName = "QUILLM.ANS";
        result.status = std::move(ansi.status);
        return result;
    }
    result.pair = std::make_unique<BulletinPair>(std::move(plain.file), std::move(ansi.file));
    return result;
}

BulletinPair::BulletinPair(std::unique_ptr<OutputFile> plain, std::unique_ptr<OutputFile> ansi)
    : plain_("QUILLM.ASC", std::move(plain)), ansi_("QUILLM.ANS", std::move(ansi)) {}

void BulletinPair::write(const std::string& plain, const std::string& ansi) {
    plain_.write(plain);
    ansi_.write(ansi);
}

void BulletinPair::writeBulletinHeader(const ShortDate& today) {
    char date[32];
    std::snprintf(date, sizeof date, "%02d/%02d/%02d", today.day, today.month, today.year);
    const std::string ticks = separator("\xC2");
    const std::string ruler = std::string("\n") + kVertical + std::string(32, ' ') + kVertical;

    plain_.write(boxTop());
    plain_.write(
        std::string(
            "\n\xB3 \xAF QUILLMETER \xAE  Users that Hate posting Messages ....Too Bad !! ") +
        date + "    \xB3");
    plain_.write(ticks);
    plain_.write(ruler + kRulerDots + kVertical);

    ansi_.write("\n\x1b[2J");
    ansi_.write("\n\x1b[0m\x1b[35m" + boxTop().substr(1));
    ansi_.write(std::string("\n\x1b[35m\xB3 \x1b[32m\xAF \x1b[36mQUILLMETER \x1b[32m\xAE  ") +
                "\x1b[1;31mUsers that Hate posting Messages ....Too Bad !!\x1b[33m " + date +
                "    \x1b[0;35m\xB3");
    ansi_.write(ticks);
    ansi_.write(ruler + "\x1b[37m" + kRulerDots + "\x1b[35m" + kVertical);
}

void BulletinPair::writeBarRow(std::string_view name, float scaledRatio, std::int16_t limitColumn) {
    const std::string field = padded(displaySafe(name), kNameField);
    std::string plain = "\n\xB3 " + field;
    std::string ansi = "\n\x1b[35m\xB3 \x1b[36m" + field;
    for (int c = 0; c < kGraphColumns; ++c) {
        const bool groupStart = c % 5 == 1;
        if (c % 5 == 0 && c != limitColumn) {
            plain += kVertical;
            ansi += std::string("\x1b[35m") + kVertical;
        } else if (c % 5 == 0) {
            plain += kDoubleVertical;
            ansi += std::string("\x1b[31m") + kDoubleVertical;
        } else if (static_cast<float>(c) > scaledRatio) {
            plain += ' ';
            ansi += ' ';
        } else {
            const char* cell = c > limitColumn ? kFullBlock : kLightShade;
            plain += cell;
            if (groupStart) ansi += "\x1b[32m";
            ansi += cell;
        }
    }
    write(plain, ansi);
}

void BulletinPair::writeNoMessageRow(std::string_view name) {
    const std::string field = padded(displaySafe(name), kNameField);
    write("\n\xB3 " + field + "\xB3   No Message Posted since Validation !!!   \xB3",
          "\n\x1b[35m\xB3 \x1b[32m" + field +
              "\x1b[35m\xB3 \x1b[1;35m  NO Message Posted since Validation !!!   \x1b[0;35m\xB3");
}

void BulletinPair::writeBulletinFooter() {
    const std::string ticks = separator("\xC1");
    const std::string prompt = "\n" + std::string(26, ' ') + "Press [ Enter ] to continue\x01";

    plain_.write(ticks);
    plain_.write(std::string("\n\xB3 ") + kBlocksOut + "\xAF QUILLMETER \xAE" + kBlocksIn +
                 "   vers.: 1.2E - July 1990    " + kBlocksOut + " " + kFooterLabel + kBlocksIn +
                 " \xB3");
    plain_.write(boxBottom());
    plain_.write(prompt);

    ansi_.write("\n\x1b[35m" + ticks.substr(1));
    ansi_.write(std::string("\n\xB3\x1b[36m ") + kBlocksOut +
                "\xAF \x1b[1;33mQUILLMETER \x1b[0;36m\xAE" + kBlocksIn +
                "   \x1b[37mvers.: 1.2E - July 1990   \x1b[32m " + kBlocksOut + " \x1b[35m" +
                kFooterLabel + "\x1b[32m" + kBlocksIn + " \x1b[35m\xB3");
    ansi_.write(boxBottom());
    ansi_.write(prompt + "\x1b[0;m");
}

void BulletinPair::finish(std::vector<StreamFailure>& failures) {
    finishInto(plain_, false, failures);
    finishInto(ansi_, false, failures);
}

}  // namespace quill

/*
 * Draws the ratio bulletin as two files in step, one plain and one with ANSI colour sequences,
 * inside a box 79 columns wide. The header opens the box, one row per user follows, and the footer
 * closes it, so the calls must come in that order. Bar rows take their graph from a cache that
 * holds for one limit column at a time. Header and footer pieces carry their own leading newline,
 * while rows go to writeLine without one.
 */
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

// With the border and a space before it, the name ends at column 32 counted from 0, so the graph's
// first line falls under the separator's first tick in column 33.
constexpr std::size_t kNameField = 31;
// The length matters: the footer line is padded by hand to 79 columns around it.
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

// Digit n stands over graph column 5n, where a scaled ratio of n ends: a limit of 3 is marked in
// column 15, under the 3.
constexpr const char* kRulerDots = "....1....2....3....4....5....6....7....8....";

}  // namespace

// An empty directory gives the bare file name.
std::string bulletinPath(std::string_view directory, bool ansi) {
    std::string path(directory);
    // A directory typed without its closing separator ("TXT", "C:\RA\TXT") still names the
    // folder; a bare drive ("C:") stays the drive's current directory.
    if (!path.empty() && path.back() != '\\' && path.back() != '/' && path.back() != ':')
        path += '\\';
    return path + (ansi ? "quillm.ans" : "quillm.asc");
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
    // Dropping the newline from boxTop() lets the colour codes come after the line break. The
    // separator below brings no colour of its own and relies on the magenta left by the title
    // line.
    ansi_.write("\n\x1b[0m\x1b[35m" + boxTop().substr(1));
    ansi_.write(std::string("\n\x1b[35m\xB3 \x1b[32m\xAF \x1b[36mQUILLMETER \x1b[32m\xAE  ") +
                "\x1b[1;31mUsers that Hate posting Messages ....Too Bad !!\x1b[33m " + date +
                "    \x1b[0;35m\xB3");
    ansi_.write(ticks);
    ansi_.write(ruler + "\x1b[37m" + kRulerDots + "\x1b[35m" + kVertical);
}

const BulletinPair::Graph& BulletinPair::graphFor(float scaledRatio, std::int16_t limitColumn) {
    // Columns are whole numbers, so a column is filled exactly when it is not beyond the
    // largest whole number not greater than the scaled ratio: the reach.
    int reach = kGraphColumns - 1;
    // Truncation would turn -0.5 into 0, so negative values are caught first. Large ones, such as
    // 5000, keep the last column and are never converted to an integer.
    if (scaledRatio < 0.0f) {
        reach = -1;
    } else if (scaledRatio < static_cast<float>(kGraphColumns - 1)) {
        reach = static_cast<int>(scaledRatio);
    }
    // The limit changes both the double line and the shading, so a new limit column makes every
    // cached graph stale.
    if (limitColumn != graphLimit_) {
        for (Graph& g : graphs_)
            g.built = false;
        graphLimit_ = limitColumn;
    }
    // The reach starts at -1, hence the shift by one.
    Graph& graph = graphs_[static_cast<std::size_t>(reach) + 1];
    if (graph.built) return graph;
    graph.plain.clear();
    graph.ansi.clear();
    // For a scaled ratio of 25 and a limit column of 15, the cells up to 14 are light shade,
    // column 15 is the double line, 16 to 24 are full blocks, and the rest is blank. Every fifth
    // column stays a line whatever the reach. A limit column past the right edge draws no double
    // line and leaves all filled cells light.
    for (int c = 0; c < kGraphColumns; ++c) {
        if (c % 5 == 0 && c != limitColumn) {
            graph.plain += kVertical;
            graph.ansi += "\x1b[35m";
            graph.ansi += kVertical;
        } else if (c % 5 == 0) {
            graph.plain += kDoubleVertical;
            graph.ansi += "\x1b[31m";
            graph.ansi += kDoubleVertical;
        } else if (c > reach) {
            graph.plain += ' ';
            graph.ansi += ' ';
        } else {
            const char* cell = c > limitColumn ? kFullBlock : kLightShade;
            graph.plain += cell;
            // The green of a group's first cell carries over to the rest of the group.
            if (c % 5 == 1) graph.ansi += "\x1b[32m";
            graph.ansi += cell;
        }
    }
    graph.built = true;
    return graph;
}

void BulletinPair::writeBarRow(const ShownName& name, float scaledRatio, std::int16_t limitColumn) {
    const Graph& graph = graphFor(scaledRatio, limitColumn);
    plainLine_.assign("\xB3 ");
    plainLine_.append(name.in(kNameField));
    plainLine_ += graph.plain;
    ansiLine_.assign("\x1b[35m\xB3 \x1b[36m");
    ansiLine_.append(name.in(kNameField));
    ansiLine_ += graph.ansi;
    plain_.writeLine(plainLine_);
    ansi_.writeLine(ansiLine_);
}

void BulletinPair::writeNoMessageRow(const ShownName& name) {
    plainLine_.assign("\xB3 ");
    plainLine_.append(name.in(kNameField));
    // The message is padded to 44 columns, the width of the ruler, so the right border lines up.
    plainLine_ += "\xB3   No Message Posted since Validation !!!   \xB3";
    ansiLine_.assign("\x1b[35m\xB3 \x1b[32m");
    ansiLine_.append(name.in(kNameField));
    ansiLine_ += "\x1b[35m\xB3 \x1b[1;35m  NO Message Posted since Validation !!!   \x1b[0;35m\xB3";
    plain_.writeLine(plainLine_);
    ansi_.writeLine(ansiLine_);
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

}  // namespace quill

// The ratio bulletin in its two variants, written in step: quillm.asc in plain code page 437
// and quillm.ans with ANSI colour. Every element goes to both, the plain file first. Both are
// DOS text files: lines begin with CR LF and the files end without one.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/output_stream.h"
#include "policy/day_number.h"
#include "reports/display_text.h"

namespace quill {

// Where the bulletins go: "quillm.asc", or "quillm.ans" for `ansi`, inside `directory`. A text
// that does not end in "\", "/" or ":" gets a "\" before the name; an empty text means the
// current directory.
std::string bulletinPath(std::string_view directory, bool ansi);

// Writes into two streams that whoever opened them finishes.
class BulletinPair {
  public:
    BulletinPair(OutputStream& plain, OutputStream& ansi) : plain_(plain), ansi_(ansi) {}

    // The most one of the files can hold for `users` users: the frame, and a row each as wide
    // as a row can be. The run sees from it whether the disk has room.
    static std::uint64_t mostBytes(std::uint64_t users, bool ansi) {
        return kMostFrame + users * (ansi ? kMostAnsiRow : kMostPlainRow);
    }
    static constexpr std::uint64_t kMostFrame = 1024, kMostPlainRow = 90, kMostAnsiRow = 200;

    void writeBulletinHeader(const ShortDate& today);
    // A bar graph of the ratio: five graph columns per unit, `limitColumn` marked.
    void writeBarRow(const ShownName& name, float scaledRatio, std::int16_t limitColumn);
    void writeNoMessageRow(const ShownName& name);
    void writeBulletinFooter();

  private:
    static constexpr int kGraphColumns = 46;
    // The graph part of a bar row, in both variants, for one reach of the bar.
    struct Graph {
        std::string plain, ansi;
        bool built = false;
    };
    const Graph& graphFor(float scaledRatio, std::int16_t limitColumn);

    OutputStream& plain_;
    OutputStream& ansi_;
    std::string plainLine_, ansiLine_;  // reused, so a row costs no allocation
    // Rows repeat: the graph depends only on the limit column and the reach (-1 to 45).
    std::array<Graph, kGraphColumns + 1> graphs_;
    std::int16_t graphLimit_ = 0;
};

}  // namespace quill

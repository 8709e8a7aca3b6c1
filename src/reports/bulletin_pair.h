// The ratio bulletin in its two variants, written in step: quillm.asc in plain code page 437
// and quillm.ans with ANSI colour. Every element goes to both, the plain file first. Both are
// DOS text files: lines begin with CR LF and the files end without one.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/file_system.h"
#include "platform/output_stream.h"
#include "policy/day_number.h"

namespace quill {

class BulletinPair;

struct OpenedBulletins {
    std::unique_ptr<BulletinPair> pair;  // null when an open failed
    std::string failedName;              // "QUILLM.ASC" or "QUILLM.ANS"
    Status status;
};

// The files go to `directory` followed directly by the file name, so the text carries its own
// trailing separator; an empty text means the current directory. The ANSI file is not tried
// when the plain one fails.
OpenedBulletins openBulletins(FileSystem& fs, std::string_view directory);
// Where that puts each: `directory` followed by "quillm.asc", or "quillm.ans" for `ansi`.
std::string bulletinPath(std::string_view directory, bool ansi);

class BulletinPair {
  public:
    BulletinPair(std::unique_ptr<OutputFile> plain, std::unique_ptr<OutputFile> ansi);

    void writeBulletinHeader(const ShortDate& today);
    // A bar graph of the ratio: five graph columns per unit, `limitColumn` marked.
    void writeBarRow(std::string_view name, float scaledRatio, std::int16_t limitColumn);
    void writeNoMessageRow(std::string_view name);
    void writeBulletinFooter();

    // Flushes and closes both files, noting each that failed at any point.
    void finish(std::vector<StreamFailure>& failures);

  private:
    static constexpr int kGraphColumns = 46;
    // The graph part of a bar row, in both variants, for one reach of the bar.
    struct Graph {
        std::string plain, ansi;
        bool built = false;
    };
    const Graph& graphFor(float scaledRatio, std::int16_t limitColumn);

    OutputStream plain_;
    OutputStream ansi_;
    std::string plainLine_, ansiLine_;  // reused, so a row costs no allocation
    // Rows repeat: the graph depends only on the limit column and the reach (-1 to 45).
    std::array<Graph, kGraphColumns + 1> graphs_;
    std::int16_t graphLimit_ = 0;
};

}  // namespace quill

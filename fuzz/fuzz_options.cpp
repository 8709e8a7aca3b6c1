// The option parser on any argument list: every flag it names lies within the record's flag
// bytes and has at most one bit, and the defaults leave no zero limit.

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "options/run_settings.h"
#include "userbase/records.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

void checkFlag(const quill::FlagRef& f) {
    check(f.index >= 0 && f.index < quill::kFlagSets);
    check((f.mask & (f.mask - 1)) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    FuzzedDataProvider in(data, size);
    std::vector<std::string> owned;
    while (in.remaining_bytes() > 0 && owned.size() < 16)
        owned.push_back(in.ConsumeRandomLengthString(80));
    std::vector<std::string_view> arguments(owned.begin(), owned.end());
    quill::RunSettings s = quill::parseOptions(arguments);
    checkFlag(s.normalFlag);
    checkFlag(s.degradedFlag);
    checkFlag(s.exemptFlag);
    quill::applyDefaults(s);
    check(s.ratioLimit != 0 && s.idleDaysLimit != 0);
    check(!s.levelsGiven || (s.degradedLevel != 0 && s.normalLevel != 0 && s.bonusLevel != 0));
    return 0;
}

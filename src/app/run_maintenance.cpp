#include "app/run_maintenance.h"

#include <functional>
#include <optional>
#include <string>

#include "app/dry_run_listing.h"
#include "options/invocation.h"
#include "options/run_settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "platform/stop_signals.h"
#include "policy/day_number.h"
#include "policy/user_evaluator.h"
#include "reports/bulletin_pair.h"
#include "reports/ratio_log.h"
#include "userbase/user_base_files.h"
#include "userbase/user_base_update.h"

namespace quill {
namespace {

void showBanner(Console& console) {
    console.clearScreen();
    console.writeOut("\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: 1.2");
    console.writeOut("\n\n");
}

void showClosingScreen(Console& console) {
    console.clearScreen();
    console.writeOut("\n\n\t\t        Thanks for using QUILLMETER ...    ");
    console.writeOut("\n\n\t\t Do not hesitate to send me your comments");
    console.writeOut("\n\n\n\n");
    console.setAttribute(kWhiteOnBlue);
    console.writeDirect("\xC4\xC4\xC5\xC4\xC4");  // ──┼──
    console.writeOut("\n\n");
}

// A line on the error stream; the run then ends without touching the user base.
int reportProblem(Console& console, std::string_view problem) {
    std::string line = "\n";
    line.append(problem);
    line += "\n";
    console.writeErr(line);
    return kExitNotSwapped;
}

// The evaluation's results, sent where they belong.
class RunOutputs final : public EvaluationOutputs {
  public:
    RunOutputs(UserBaseFiles& files, BulletinPair& bulletins, RatioLog* log)
        : files_(files), bulletins_(bulletins), log_(log) {}

    void logDevalidated(std::string_view name) override {
        if (log_) log_->logDevalidated(name);
    }
    void logInactive(std::string_view name) override {
        if (log_) log_->logInactive(name);
    }
    void writeNoMessageRow(std::string_view name) override { bulletins_.writeNoMessageRow(name); }
    void writeBarRow(std::string_view name, float scaledRatio, std::int16_t limitColumn) override {
        bulletins_.writeBarRow(name, scaledRatio, limitColumn);
    }
    void writeEntry(const UserEntry& entry) override { files_.writeEntry(entry); }
    void logKeptUser(std::string_view name, std::int16_t level, float ratio) override {
        if (log_) log_->logKeptUser(name, level, ratio);
    }

  private:
    UserBaseFiles& files_;
    BulletinPair& bulletins_;
    RatioLog* log_;
};

// The reports' files, in the order they are opened after the .BAK files, with the most each
// may hold for `users` users.
std::vector<OutputSpec> reportOutputs(std::string_view directory, bool log, std::uint64_t users) {
    std::vector<OutputSpec> specs = {
        {"QUILLM.ASC", bulletinPath(directory, false), OutputMode::kText,
         BulletinPair::mostBytes(users, false)},
        {"QUILLM.ANS", bulletinPath(directory, true), OutputMode::kText,
         BulletinPair::mostBytes(users, true)},
    };
    if (log)
        specs.push_back({"RATIO.LOG", "RATIO.LOG", OutputMode::kText, RatioLog::mostBytes(users)});
    return specs;
}

// Reads every user and writes the rewritten user base and the reports. Empty when the reading
// reached the end, else the line that says why it stopped.
std::string evaluateUsers(OutputsOpen& outputs, const RunSettings& settings,
                          const ClockReading& now, Console& console) {
    UserBaseFiles files(outputs.streams());
    BulletinPair bulletins(outputs.report(0), outputs.report(1));
    std::optional<RatioLog> log;
    if (settings.log) {
        log.emplace(outputs.report(2));
        log->writeLogHeader(now);
    }
    const ShortDate today = shortDateOf(now);
    bulletins.writeBulletinHeader(today);

    RunOutputs sinks(files, bulletins, log ? &*log : nullptr);
    UserEvaluator evaluator(settings, today, console, sinks);
    UserEntry entry;
    ReadOutcome outcome;
    while ((outcome = files.readEntry(entry)) == ReadOutcome::kEntry)
        evaluator.evaluate(entry);
    if (outcome == ReadOutcome::kEndOfUserBase) outcome = files.checkCompanionsEnded();
    if (outcome == ReadOutcome::kFailed) return files.problem();
    bulletins.writeBulletinFooter();
    return "";
}

int reportLines(Console& console, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        reportProblem(console, line);
    return kExitNotSwapped;
}

int reportStop(Console& console, const UpdateStop& stop) {
    reportLines(console, stop.problems);
    return stop.kind == UpdateStop::Kind::kUnfinishedSwap ? kExitSwapFailed : kExitNotSwapped;
}

int reportCommit(Console& console, const CommitOutcome& commit) {
    reportLines(console, commit.problems);
    switch (commit.end) {
        case CommitOutcome::End::kComplete:
            return kExitDone;
        case CommitOutcome::End::kNotBegun:
            return kExitNotSwapped;
        case CommitOutcome::End::kNotComplete:
            break;
    }
    return kExitSwapFailed;
}

// The policy of the command line, with its defaults.
RunSettings settingsFrom(const std::vector<std::string_view>& options) {
    RunSettings settings = parseOptions(options);
    applyDefaults(settings);
    return settings;
}

std::function<void()> holdStops(Platform& platform) {
    return [&platform] {
        if (platform.stops) platform.stops->hold();
    };
}

// The nightly run: evaluate every user into the .BAK files and the reports, then swap.
int maintainUserBase(Platform& platform, const std::vector<std::string_view>& options) {
    Console& console = platform.console;
    const ClockReading now = platform.clock.now();
    UserBaseUpdate update(platform.fs, now);
    auto inputs = update.openInputs(false);
    reportLines(console, update.notices());
    if (!inputs) return reportStop(console, inputs.stop());

    const RunSettings settings = settingsFrom(options);
    const auto reports =
        reportOutputs(inputs->displayDirectory().view(), settings.log, inputs->users());
    auto outputs = std::move(*inputs).openOutputs(reports);
    if (!outputs) return reportStop(console, outputs.stop());

    const std::string problem = evaluateUsers(*outputs, settings, now, console);
    auto written = std::move(*outputs).finish();
    if (!problem.empty()) return reportProblem(console, problem);

    showClosingScreen(console);
    if (!written) return reportStop(console, written.stop());
    return reportCommit(console, std::move(*written).commit(holdStops(platform)));
}

// What the same run would do, with every check it makes and nothing opened for writing.
int showDryRun(Platform& platform, const std::vector<std::string_view>& options) {
    Console& console = platform.console;
    const ClockReading now = platform.clock.now();
    UserBaseUpdate update(platform.fs, now);
    auto inputs = update.openInputs(true);
    if (!inputs) return reportStop(console, inputs.stop());

    const RunSettings settings = settingsFrom(options);
    // With the log asked for, the evaluator says which deletion rule applied; nothing is
    // logged, as the listing takes its results.
    RunSettings evaluated = settings;
    evaluated.log = true;
    const ShortDate today = shortDateOf(now);

    UserBaseFiles files(inputs->inputStreams());
    DryRunListing listing(settings, console);
    UserEvaluator evaluator(evaluated, today, console, listing);
    UserEntry entry;
    ReadOutcome outcome;
    while ((outcome = files.readEntry(entry)) == ReadOutcome::kEntry) {
        listing.beginUser(entry);
        evaluator.evaluate(entry);
        listing.endUser();
    }
    if (outcome == ReadOutcome::kEndOfUserBase) outcome = files.checkCompanionsEnded();
    if (outcome == ReadOutcome::kFailed) return reportProblem(console, files.problem());
    listing.showSummary();
    return kExitDone;
}

// Puts the previous generation back in place with the run's own swap, so that a second
// restore undoes the first.
int restorePreviousGeneration(Platform& platform, bool dryRun) {
    Console& console = platform.console;
    UserBaseUpdate update(platform.fs, platform.clock.now());
    auto ready = update.openForRestore(dryRun);
    reportLines(console, update.notices());
    if (!ready) return reportStop(console, ready.stop());
    const std::string previous = std::to_string(ready->previousUsers());
    const std::string current = std::to_string(ready->currentUsers());
    if (dryRun) {
        console.writeOut("Dry run: --restore would put back the previous user base of " + previous +
                         " users in place of the current one of " + current +
                         " users; no file was changed\n");
        return kExitDone;
    }
    const int status = reportCommit(console, std::move(*ready).commit(holdStops(platform)));
    if (status == kExitDone) {
        console.writeOut("Restored the previous user base of " + previous +
                         " users; the one it replaced, of " + current +
                         " users, is now in the .BAK files\n");
    }
    return status;
}

}  // namespace

int runMaintenance(const std::vector<std::string_view>& arguments, Platform& platform) {
    Console& console = platform.console;
    const std::vector<std::string_view> options =
        arguments.empty() ? std::vector<std::string_view>()
                          : std::vector<std::string_view>(arguments.begin() + 1, arguments.end());
    const Invocation invocation = parseInvocation(options);
    if (invocation.mode == Mode::kVersion) {
        console.writeOut("quillmeter 1.2\n");
        return kExitDone;
    }

    showBanner(console);
    if (options.empty() || invocation.mode == Mode::kHelp) {
        showSyntaxScreen(console,
                         arguments.empty() ? std::string_view("quillmeter") : arguments[0]);
        return kExitDone;
    }
    if (!invocation.unknownSwitch.empty()) {
        // A mistyped --dry-run must not run the nightly job in its place.
        return reportProblem(console, "Unable to start: unknown switch " +
                                          invocation.unknownSwitch +
                                          " (the switches are --help, --version, --dry-run and "
                                          "--restore)");
    }
    if (invocation.mode == Mode::kRestore)
        return restorePreviousGeneration(platform, invocation.dryRun);
    if (invocation.dryRun) return showDryRun(platform, options);
    return maintainUserBase(platform, options);
}

}  // namespace quill

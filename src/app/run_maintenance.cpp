#include "app/run_maintenance.h"

#include <functional>
#include <optional>
#include <string>

#include "app/dry_run_listing.h"
#include "app/history_listing.h"
#include "app/syntax_screen.h"
#include "app/user_counts.h"
#include "app/user_lines.h"
#include "app/version.h"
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
    std::string banner = "\n\n\t\tQUILLMETER - Call/ Message Ratio Checker - vers.: ";
    banner += kProgramVersion;
    console.writeOut(banner);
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

// A line on the error stream, and the status of a run that swapped nothing: the caller
// returns it where the run ends there, or says more first.
int reportProblem(Console& console, std::string_view problem) {
    std::string line = "\n";
    line.append(problem);
    line += "\n";
    console.writeErr(line);
    return kExitNotSwapped;
}

// The reports' files, in the order they are opened after the .BAK files, with the most each
// may hold for `users` users.
std::vector<OutputSpec> reportOutputs(std::string_view directory, bool log, std::uint64_t users) {
    // evaluateUsers finds these by position: report(0) is QUILLM.ASC, report(1) QUILLM.ANS and
    // report(2) RATIO.LOG. The log goes last so that the bulletins keep their places when it is
    // not asked for.
    std::vector<OutputSpec> specs = {
        {"QUILLM.ASC", bulletinPath(directory, false), OutputMode::kText,
         BulletinPair::mostBytes(users, false), "QUILLM.AS$"},
        {"QUILLM.ANS", bulletinPath(directory, true), OutputMode::kText,
         BulletinPair::mostBytes(users, true), "QUILLM.AN$"},
    };
    if (log)
        specs.push_back(
            {"RATIO.LOG", "RATIO.LOG", OutputMode::kText, RatioLog::mostBytes(users), "RATIO.LO$"});
    return specs;
}

// What one user's decision writes: a deleted user to the log alone; a kept one to the screen,
// the bulletins and the log.
void reportUser(const NameText& name, const UserDecision& decision, BulletinPair& bulletins,
                std::optional<RatioLog>& log, UserLines& lines) {
    if (decision.deleted()) {
        if (!log) return;
        const ShownName shown(name.view());
        if (decision.devalidated) log->logDevalidated(shown);
        if (decision.inactive) log->logInactive(shown);
        return;
    }
    const ShownName shown(name.view());
    if (decision.shown()) lines.show(name.view(), decision);
    if (decision.row == UserDecision::Row::kNoMessage) {
        bulletins.writeNoMessageRow(shown);
    } else if (decision.row == UserDecision::Row::kBar) {
        bulletins.writeBarRow(shown, decision.scaledRatio, decision.limitColumn);
    }
    if (log) log->logKeptUser(shown, decision.level, decision.ratio);
}

// Reads every user and writes the rewritten user base and the reports, counting in `counts`
// what it did. Empty when the reading reached the end, else the line that says why it stopped.
std::string evaluateUsers(OutputsOpen& outputs, const RunSettings& settings,
                          const ClockReading& now, Console& console, UserCounts& counts) {
    UserBaseFiles files(outputs.streams());
    BulletinPair bulletins(outputs.report(0), outputs.report(1));
    std::optional<RatioLog> log;
    if (settings.writeLog) {
        log.emplace(outputs.report(2));
        log->writeLogHeader(now);
    }
    const ShortDate today = shortDateOf(now);
    bulletins.writeBulletinHeader(today);

    const UserEvaluator evaluator(settings, today);
    UserLines lines(console);
    ReadOutcome outcome;
    while ((outcome = files.readBlock()) == ReadOutcome::kEntry) {
        for (std::size_t i = 0; i < files.blockSize(); ++i) {
            UserRecord& user = files.user(i);
            const NameText name = user.name();
            const UserDecision decision = evaluator.evaluate(user);
            counts.count(decision);
            reportUser(name, decision, bulletins, log, lines);
            if (decision.deleted()) files.drop(i);
        }
        files.writeBlock();
    }
    if (outcome == ReadOutcome::kEndOfUserBase) outcome = files.checkCompanionsEnded();
    if (outcome == ReadOutcome::kFailed) return files.problem();
    bulletins.writeBulletinFooter();
    return "";
}

std::optional<RestoreTarget> restoreTarget(const InputsOpen& inputs) {
    const auto found = inputs.restorable();
    if (!found) return std::nullopt;
    return RestoreTarget{found->users, found->date, found->folder};
}

// For the modes whose product is standard output: a failure to write it is no success.
int outputWritten(Console& console) {
    const Status s = console.finishOut();
    if (s.ok()) return kExitDone;
    return reportProblem(console, "Unable to write to standard output: " + s.text());
}

// An empty list writes nothing. Callers with finer outcomes ignore the fixed status and return
// their own.
int reportLines(Console& console, const std::vector<std::string>& lines) {
    for (const std::string& line : lines)
        reportProblem(console, line);
    return kExitNotSwapped;
}

int reportStop(Console& console, const UpdateStop& stop) {
    reportLines(console, stop.problems);
    switch (stop.kind) {
        case UpdateStop::Kind::kUnfinishedSwap:
            return kExitSwapFailed;
        // The work asked for was done while opening, as when --restore finishes an earlier restore
        // that was cut short, so the status is success.
        case UpdateStop::Kind::kAlreadyDone:
            return kExitDone;
        case UpdateStop::Kind::kNone:
        case UpdateStop::Kind::kNotStarted:
            break;
    }
    return kExitNotSwapped;
}

// What a dry run's recovery would do before the run goes on.
void showFirstSteps(Console& console, const UserBaseUpdate& update) {
    for (const std::string& line : update.firstSteps())
        console.writeOut(line + "\n");
}

int reportCommit(Console& console, const CommitOutcome& commit) {
    reportLines(console, commit.problems);
    switch (commit.end) {
        case CommitOutcome::End::kComplete:
            return kExitDone;
        case CommitOutcome::End::kNotStarted:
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

// The returned function holds platform by reference, so it must not outlive the run. Without stop
// signals, as in the tests, calling it does nothing.
std::function<void()> holdStops(Platform& platform) {
    return [&platform] {
        if (platform.stops) platform.stops->hold();
    };
}

// What a completed night did, as the last text of standard output: in a log (cron, the
// nightly script) each night says it in one screen.
void tellTheNight(Console& console, const UserCounts& counts, const CommitOutcome& commit,
                  std::size_t keep) {
    std::string text = "\nDone: " + counts.text() +
                       "; USERS.BBS, LASTREAD.BBS and COMBINED.BBS now hold " +
                       std::to_string(counts.kept()) + " users\n";
    text +=
        "Kept: the user base as it was before this run in USERS.BAK, LASTREAD.BAK and "
        "COMBINED.BAK, and " +
        std::to_string(commit.keptFolders) + " earlier in QUILLM.HIS\n";
    for (const PrunedFolder& gone : commit.removed)
        text += "Removed: " + gone.folder + ", the user base as it was before the run of " +
                gone.date + " (beyond --keep=" + std::to_string(keep) + ")\n";
    console.writeOut(text);
}

// The nightly run: evaluate every user into the .BAK files and the reports, then swap.
int maintainUserBase(Platform& platform, const std::vector<std::string_view>& options,
                     std::size_t keep) {
    Console& console = platform.console;
    const ClockReading now = platform.clock.now();
    UserBaseUpdate update(platform.fs, now, platform.stops);
    update.setKeep(keep);
    auto inputs = update.openInputs(UserBaseUpdate::Effect::kChanges);
    reportLines(console, update.notices());
    if (!inputs) return reportStop(console, inputs.stop());

    const RunSettings settings = settingsFrom(options);
    const auto reports =
        reportOutputs(inputs->displayDirectory().view(), settings.writeLog, inputs->users());
    auto outputs = std::move(*inputs).openOutputs(reports);
    if (!outputs) return reportStop(console, outputs.stop());

    UserCounts counts;
    const std::string problem = evaluateUsers(*outputs, settings, now, console, counts);
    auto written = std::move(*outputs).finish();
    if (!problem.empty()) return reportProblem(console, problem);

    showClosingScreen(console);
    if (!written) return reportStop(console, written.stop());
    const CommitOutcome commit = std::move(*written).commit(holdStops(platform));
    const int status = reportCommit(console, commit);
    if (status == kExitDone) tellTheNight(console, counts, commit, keep);
    return status;
}

// What the same run would do, with every check it makes and nothing opened for writing: the
// plan, the listing and the summary on standard output, then the first check of the outputs
// that would stop the run, as the run would report it.
int showDryRun(Platform& platform, const std::vector<std::string_view>& options, std::size_t keep) {
    Console& console = platform.console;
    const ClockReading now = platform.clock.now();
    UserBaseUpdate update(platform.fs, now);
    auto inputs = update.openInputs(UserBaseUpdate::Effect::kPreview);
    if (!inputs) return reportStop(console, inputs.stop());
    showFirstSteps(console, update);

    const RunSettings settings = settingsFrom(options);
    const auto reports =
        reportOutputs(inputs->displayDirectory().view(), settings.writeLog, inputs->users());
    showDryRunPlan(
        console, settings, optionNotes(options, settings), inputs->names(),
        inputs->pathsAsFound(reports),
        {inputs->keptGenerations(), inputs->generationRecordForeign(), restoreTarget(*inputs)});

    UserBaseFiles files(inputs->inputStreams());
    DryRunListing listing(settings, console);
    const UserEvaluator evaluator(settings, shortDateOf(now));
    ReadOutcome outcome;
    while ((outcome = files.readBlock()) == ReadOutcome::kEntry) {
        for (std::size_t i = 0; i < files.blockSize(); ++i) {
            UserRecord& user = files.user(i);
            const UserRecord original = user;
            const UserDecision decision = evaluator.evaluate(user);
            listing.list(original, user, decision);
        }
    }
    if (outcome == ReadOutcome::kEndOfUserBase) outcome = files.checkCompanionsEnded();
    if (outcome == ReadOutcome::kFailed) return reportProblem(console, files.problem());
    listing.showSummary();
    showTrailingBytes(console, inputs->trailingBytes());
    const InputsOpen::HistoryForeseen foreseen = inputs->foreseeHistory(keep);
    showHistoryForeseen(console, foreseen.unrecorded, foreseen.pruned, keep);

    UpdateStop stop = inputs->previewOutputs(reports);
    if (!stop.stopped()) stop = foreseen.stop;
    const int status = stop.stopped() ? reportStop(console, stop) : kExitDone;
    const int written = outputWritten(console);
    return status != kExitDone ? status : written;
}

// Puts a kept generation back in place with the run's own swap, so that a second restore
// undoes the first: by default the previous one, or that of `target`.
int restoreGeneration(Platform& platform, bool dryRun, const GenerationAsked& target) {
    Console& console = platform.console;
    UserBaseUpdate update(platform.fs, platform.clock.now());
    auto ready = update.openForRestore(
        dryRun ? UserBaseUpdate::Effect::kPreview : UserBaseUpdate::Effect::kChanges, target);
    reportLines(console, update.notices());
    if (!ready) return reportStop(console, ready.stop());
    showFirstSteps(console, update);
    for (const std::string& line : ready->writtenSince())
        console.writeOut(line + "\n");
    const std::string restored = std::to_string(ready->restoredUsers());
    const std::string replaced = std::to_string(ready->replacedUsers());
    const std::string folder = ready->keptFolder();
    const std::string what = folder.empty()
                                 ? "the previous user base of " + restored + " users"
                                 : "the user base of " + restored + " users kept in " + folder;
    if (dryRun) {
        console.writeOut("Dry run: --restore would put back " + what +
                         " in place of the current one of " + replaced +
                         " users; no file was changed\n");
        return kExitDone;
    }
    const int status = reportCommit(console, std::move(*ready).commit(holdStops(platform)));
    if (status == kExitDone) {
        console.writeOut("Restored " + what + "; the one it replaced, of " + replaced +
                         " users, is now in the .BAK files\n");
    }
    return status;
}

// What the board keeps, newest first, and what a plain --restore would take: nothing is
// opened for writing and no lock taken, so that a sysop can look whatever a run left.
int listHistory(Platform& platform) {
    Console& console = platform.console;
    UserBaseUpdate update(platform.fs, platform.clock.now());
    HistoryView view;
    if (UpdateStop stop = update.lookAtHistory(view); stop.stopped())
        return reportStop(console, stop);
    console.writeOut(historyListing(view));
    return outputWritten(console);
}

}  // namespace

int runMaintenance(const std::vector<std::string_view>& arguments, Platform& platform) {
    Console& console = platform.console;
    const std::vector<std::string_view> options =
        arguments.empty() ? std::vector<std::string_view>()
                          : std::vector<std::string_view>(arguments.begin() + 1, arguments.end());
    const Invocation invocation = parseInvocation(options);
    if (invocation.mode == Mode::kVersion) {
        console.writeOut(std::string("quillmeter ") + kProgramVersion + "\n");
        return outputWritten(console);
    }

    showBanner(console);
    if (options.empty() || invocation.mode == Mode::kHelp) {
        showSyntaxScreen(console,
                         arguments.empty() ? std::string_view("quillmeter") : arguments[0]);
        if (!options.empty()) showSwitches(console);
        return outputWritten(console);
    }
    // A mistyped --dry-run must not run the nightly job in its place.
    if (!invocation.refusal.empty())
        return reportProblem(console, "Unable to start: " + invocation.refusal);
    if (invocation.mode == Mode::kList) return listHistory(platform);
    if (invocation.mode == Mode::kRestore)
        return restoreGeneration(platform, invocation.dryRun, invocation.restoreTarget);
    if (invocation.dryRun) return showDryRun(platform, invocation.policy, invocation.keep);
    return maintainUserBase(platform, invocation.policy, invocation.keep);
}

}  // namespace quill

#include "app/run_maintenance.h"

#include <array>
#include <memory>
#include <string>

#include "options/run_settings.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/file_system.h"
#include "policy/day_number.h"
#include "policy/user_evaluator.h"
#include "reports/bulletin_pair.h"
#include "reports/ratio_log.h"
#include "userbase/backup_swap.h"
#include "userbase/user_base_files.h"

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

// "MESSAGE: the system's text".
int reportFailure(Console& console, std::string_view message, const Status& status) {
    return reportProblem(console, std::string(message) + ": " + status.text());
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

}  // namespace

int runMaintenance(const std::vector<std::string_view>& arguments, Platform& platform) {
    Console& console = platform.console;
    FileSystem& fs = platform.fs;

    showBanner(console);
    if (arguments.size() <= 1) {
        showSyntaxScreen(console,
                         arguments.empty() ? std::string_view("quillmeter") : arguments[0]);
        return kExitDone;
    }

    // A swap that was cut short left MAINT.TMP: the .BAK files may then hold the only copy of
    // a generation, so nothing may overwrite them until the sysop has put things right.
    if (fs.hasEntry("MAINT.TMP")) {
        reportProblem(console,
                      "Unable to start: MAINT.TMP exists, left by a swap that did not "
                      "complete");
        return kExitSwapFailed;
    }

    // Every input opens before any output is truncated, so a missing input leaves every file
    // of the previous run as it was.
    UserBaseStreams streams;
    const std::array<std::pair<const char*, std::unique_ptr<InputFile>*>, 3> inputs = {{
        {"USERS.BBS", &streams.users},
        {"LASTREAD.BBS", &streams.lastRead},
        {"COMBINED.BBS", &streams.combined},
    }};
    for (const auto& [name, into] : inputs) {
        auto opened = fs.openForReading(name);
        if (!opened.file)
            return reportFailure(console, std::string("Unable to open ") + name, opened.status);
        *into = std::move(opened.file);
    }
    auto config = fs.openForReading("CONFIG.RA");
    if (!config.file) return reportFailure(console, "Unable to open CONFIG.RA", config.status);
    DirectoryRead directory = readDisplayFileDirectory(*config.file);
    if (!directory.status.ok())
        return reportFailure(console, "Unable to read CONFIG.RA", directory.status);
    // Companions out of step (a swap cut short between two pairs leaves them so) stop the run
    // before the .BAK files, which may hold the other half of a generation, are opened.
    const std::string outOfStep =
        companionCountProblem(*streams.users, *streams.lastRead, *streams.combined);
    if (!outOfStep.empty()) return reportProblem(console, outOfStep);

    const std::array<std::pair<const char*, std::unique_ptr<OutputFile>*>, 3> backups = {{
        {"USERS.BAK", &streams.usersBackup},
        {"LASTREAD.BAK", &streams.lastReadBackup},
        {"COMBINED.BAK", &streams.combinedBackup},
    }};
    for (const auto& [name, into] : backups) {
        auto opened = fs.openForWriting(name, OutputMode::kBinary);
        if (!opened.file)
            return reportFailure(console, std::string("Unable to open ") + name, opened.status);
        *into = std::move(opened.file);
    }
    UserBaseFiles files(std::move(streams));

    OpenedBulletins bulletins = openBulletins(fs, directory.text.view());
    if (!bulletins.pair) {
        return reportFailure(console, "Unable to open " + bulletins.failedName, bulletins.status);
    }

    RunSettings settings = parseOptions({arguments.begin() + 1, arguments.end()});
    const ClockReading now = platform.clock.now();
    const ShortDate today = shortDateOf(now);
    applyDefaults(settings);

    OpenedLog log = openRatioLog(fs, settings.log, now);
    if (settings.log && !log.log)
        return reportFailure(console, "Unable to open RATIO.LOG", log.status);
    bulletins.pair->writeBulletinHeader(today);

    RunOutputs outputs(files, *bulletins.pair, log.log.get());
    UserEvaluator evaluator(settings, today, console, outputs);
    UserEntry entry;
    ReadOutcome outcome;
    while ((outcome = files.readEntry(entry)) == ReadOutcome::kEntry)
        evaluator.evaluate(entry);
    if (outcome == ReadOutcome::kEndOfUserBase) outcome = files.checkCompanionsEnded();
    std::vector<StreamFailure> failures;
    auto finishOutputs = [&] {
        files.finish(failures);
        bulletins.pair->finish(failures);
        if (log.log) log.log->finish(failures);
    };
    if (outcome == ReadOutcome::kFailed) {
        // Only inputs whose size could not be known get this far; the outputs are closed as
        // they stand so that nothing is left half-buffered.
        finishOutputs();
        return reportProblem(console, files.problem());
    }

    bulletins.pair->writeBulletinFooter();
    finishOutputs();
    config.file.reset();

    showClosingScreen(console);
    if (!failures.empty()) {
        // A short .BAK file must never take the place of its .BBS file.
        for (const StreamFailure& f : failures)
            reportFailure(console, "Unable to write " + f.name, f.status);
        return kExitNotSwapped;
    }

    SwapOutcome swap = swapUserBase(fs);
    for (const std::string& problem : swap.problems)
        reportProblem(console, problem);
    return swap.complete ? kExitDone : kExitSwapFailed;
}

}  // namespace quill

/*
 * Runs the gsettings tool and turns its printed answer into an optional wish; a missing tool, a
 * timeout, a failed exit or unknown text all end as no value.
 */
#include "platform/desktop_motion.h"

#include <QProcess>
#include <QStandardPaths>

namespace tilvana {

// The setting says whether animations are on, so the answer is inverted: "true\n" is trimmed and
// gives false, no reduction.
std::optional<bool> reduces_motion_from_gsettings(const QString& output) {
    const QString answer = output.trimmed();
    if (answer == QStringLiteral("true")) return false;
    if (answer == QStringLiteral("false")) return true;
    return std::nullopt;
}

std::optional<bool> desktop_reduces_motion() {
    const QString gsettings = QStandardPaths::findExecutable(QStringLiteral("gsettings"));
    if (gsettings.isEmpty()) return std::nullopt;
    QProcess process;
    process.start(gsettings, {QStringLiteral("get"), QStringLiteral("org.gnome.desktop.interface"),
                              QStringLiteral("enable-animations")});
    // Asked once, at the first start: a desktop that does not answer soon is taken as silent.
    constexpr int ANSWER_WITHIN_MS = 1000;
    // Blocks the caller for up to a second; false also when the process could not start.
    if (!process.waitForFinished(ANSWER_WITHIN_MS)) {
        // A QProcess should not be destroyed while its process runs, so the killed one gets a
        // moment to end.
        process.kill();
        process.waitForFinished(100);
        return std::nullopt;
    }
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) return std::nullopt;
    return reduces_motion_from_gsettings(QString::fromUtf8(process.readAllStandardOutput()));
}

}  // namespace tilvana

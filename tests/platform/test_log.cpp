/*
 * Checks what a failed step writes to the log and which logging category a source path belongs to.
 * LogCapture diverts Qt's messages into the shared captured list as "category text" entries, a
 * test runs platform::tryStep or categoryOfSource, and the list is inspected while the capture
 * still lives. Handler and filter rules hold for the whole process, so two captures must not
 * overlap.
 */
#include <gtest/gtest.h>

#include <QLoggingCategory>
#include <QStringList>

#include "imaging/error.h"
#include "platform/log.h"
#include "platform/steps.h"

namespace {

QStringList captured;

void capture(QtMsgType, const QMessageLogContext &context, const QString &text)
{
    captured << QString::fromUtf8(context.category) + QLatin1Char(' ') + text;
}

// Collects what the program logs while it lives; restores the default rules.
struct LogCapture {
    QtMessageHandler previous;
    explicit LogCapture(const char *rules = nullptr)
    {
        // Emptied at the start, not at the end, so entries left by an earlier capture cannot count
        // for this one.
        captured.clear();
        if (rules)
            QLoggingCategory::setFilterRules(QString::fromUtf8(rules));
        previous = qInstallMessageHandler(capture);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QString());
    }
};

void failingStep()
{
    throw imaging::Error("cannot open /scan/gone.tif: No such file or directory");
}

} // namespace

TEST(Log, FailedStepsAreQuietByDefault)
{
    LogCapture log;
    EXPECT_FALSE(platform::tryStep(failingStep));
    EXPECT_TRUE(captured.isEmpty()) << captured.join('\n').toStdString();
}

TEST(Log, FailedStepShowsWhatFailedAndWhereWhenAskedFor)
{
    LogCapture log("lumeno.*.debug=true");
    // The entry has to name the line that calls tryStep, not the throw inside failingStep. The
    // call must therefore stay directly below this line.
    const int line = __LINE__ + 1;
    EXPECT_FALSE(platform::tryStep(failingStep));
    // A step that succeeds adds no entry, so the list still holds just the one from the failure.
    EXPECT_TRUE(platform::tryStep([] {}));
    ASSERT_EQ(captured.size(), 1);
    const QString entry = captured.first();
    EXPECT_TRUE(entry.startsWith("lumeno.platform ")) << entry.toStdString();
    EXPECT_TRUE(entry.contains("cannot open /scan/gone.tif: No such file or directory")) << entry.toStdString();
    EXPECT_TRUE(entry.contains(QStringLiteral("test_log.cpp:%1").arg(line))) << entry.toStdString();
}

TEST(Log, EachFolderHasItsCategory)
{
    // The folder integration maps to link, not to its own name, and a path without a known folder
    // falls back to platform.
    const struct {
        const char *file;
        const char *category;
    } cases[] = {
        {"/home/u/lumeno/src/imaging/codecs/tiff.cpp", "lumeno.imaging"},
        {"/home/u/lumeno/src/viewer/frm_image.cpp", "lumeno.viewer"},
        {"/home/u/lumeno/src/integration/command_link.cpp", "lumeno.link"},
        {"/home/u/lumeno/src/navigation/thumbnails.cpp", "lumeno.navigation"},
        {"/home/u/lumeno/src/app/main.cpp", "lumeno.app"},
        {"/home/u/lumeno/src/platform/dialogs.cpp", "lumeno.platform"},
        {"elsewhere.cpp", "lumeno.platform"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_STREQ(platform::categoryOfSource(c.file).categoryName(), c.category);
    }
}

/*
 * Works out where the settings are kept and where the shipped data lies, from the environment and
 * the place of the program file. The test for an installed tree steers both the settings folder
 * and the search for the settings template.
 */
#include "platform/app_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "imaging/error.h"
#include "imaging/safe_file.h"

namespace platform {
namespace {

QString withSeparator(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

} // namespace

// Both signs are needed, a program folder called bin and an existing data folder beside it:
// /usr/bin gives /usr/share/lumeno/.
QString installedDataDirectory()
{
    const QString programDir = QCoreApplication::applicationDirPath();
    if (programDir.isEmpty() || QFileInfo(programDir).fileName() != QStringLiteral("bin"))
        return QString();
    const QString data = QDir::cleanPath(programDir + QStringLiteral("/../share/lumeno"));
    return QFileInfo(data).isDir() ? withSeparator(data) : QString();
}

QString appDirectory()
{
    const QString home = qEnvironmentVariable("LUMENO_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        // A relative LUMENO_HOME is made absolute, so the result does not depend on a later change
        // of the working directory.
        return withSeparator(QDir(home).absolutePath());
    }
    const QString programDir = QCoreApplication::applicationDirPath();
    // An installed program keeps its settings with the user, even where root
    // could write into the program's own folder.
    if (!programDir.isEmpty() && QFileInfo(programDir).isWritable() && installedDataDirectory().isEmpty())
        return withSeparator(programDir);
    QString config = qEnvironmentVariable("XDG_CONFIG_HOME");
    // The XDG rules call for an absolute path; a relative one is ignored like an unset one.
    if (config.isEmpty() || !QDir::isAbsolutePath(config))
        config = QDir::homePath() + QStringLiteral("/.config");
    const QString dir = config + QStringLiteral("/lumeno");
    QDir().mkpath(dir);
    return withSeparator(dir);
}

QString settingsTemplatePath()
{
    const QString name = QStringLiteral("lumeno.ini.template");
    const QString installed = installedDataDirectory();
    const QString dir = installed.isEmpty() ? QCoreApplication::applicationDirPath() : installed;
    const QString path = withSeparator(dir) + name;
    return QFileInfo(path).isFile() ? path : QString();
}

bool copySettingsTemplate(const QString &templatePath, const QString &iniPath)
{
    // The link is tested on its own because exists() follows it and reports a dangling one as
    // absent.
    if (!qEnvironmentVariable("LUMENO_HOME").isEmpty() || templatePath.isEmpty() || !QFileInfo(templatePath).isFile()
        || QFileInfo::exists(iniPath) || QFileInfo(iniPath).isSymLink())
        return false;
    try {
        imaging::FileReplacement file(QFile::encodeName(iniPath).toStdString());
        file.copyFrom(QFile::encodeName(templatePath).toStdString());
        // An error before this point leaves iniPath without a file.
        file.commit();
        return true;
    } catch (const imaging::Error &) {
        return false;
    }
}

QString programName()
{
    QString file = QCoreApplication::applicationFilePath();
    if (file.isEmpty())
        file = QCoreApplication::applicationName();
    const QString name = QFileInfo(file).completeBaseName();
    return name.isEmpty() ? QStringLiteral("lumeno") : name;
}

} // namespace platform

#include "platform/app_directory.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace platform {
namespace {

QString withSeparator(QString dir)
{
    if (!dir.endsWith(u'/'))
        dir += u'/';
    return dir;
}

} // namespace

QString appDirectory()
{
    const QString home = qEnvironmentVariable("LUMENO_HOME");
    if (!home.isEmpty()) {
        QDir().mkpath(home);
        return withSeparator(QDir(home).absolutePath());
    }
    const QString programDir = QCoreApplication::applicationDirPath();
    if (!programDir.isEmpty() && QFileInfo(programDir).isWritable())
        return withSeparator(programDir);
    QString data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data))
        data = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = data + QStringLiteral("/lumeno");
    QDir().mkpath(dir);
    return withSeparator(dir);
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

// The settings file writer's promise to keep every other line: after one
// key is written, every other key of the program reads as before, and the
// written one reads back.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include <QFile>

#include "fuzz_support.h"
#include "platform/profile_file.h"
#include "shell/settings.h"

namespace {

QString scratchFile;

std::vector<QString> readAll(const QString &file)
{
    const platform::ProfileFile profile(file);
    std::vector<QString> values;
    for (const shell::SettingKey &k : shell::allSettingKeys())
        values.push_back(profile.value(k.section.toString(), k.key.toString(), k.defaultText.toString(), k.room()));
    return values;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    // A memory-backed scratch directory: the writer replaces the file by rename.
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static std::string dir = std::string(base) + "/lumeno-fuzz-settings-XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    scratchFile = QString::fromStdString(dir) + QStringLiteral("/lumeno.ini");
    std::atexit([] {
        std::remove((dir + "/lumeno.ini").c_str());
        std::remove(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    QFile f(scratchFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)
        || f.write(reinterpret_cast<const char *>(data), qint64(size)) != qint64(size))
        std::abort();
    f.close();
    const std::vector<QString> before = readAll(scratchFile);
    const shell::SettingKey &written = shell::keys::Magnification;
    const QString value = QStringLiteral(" 100");
    if (!platform::writeProfileString(written.section.toString(), written.key.toString(), value, scratchFile))
        return 0;
    const std::vector<QString> after = readAll(scratchFile);
    const auto &all = shell::allSettingKeys();
    for (std::size_t i = 0; i < all.size(); ++i) {
        const bool isWritten = all[i].section == written.section && all[i].key == written.key;
        if (after[i] != (isWritten ? value : before[i]))
            fuzz::broken();
    }
    return 0;
}

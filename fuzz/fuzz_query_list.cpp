// The query image list, from the list file in the program directory and from
// the clipboard, with the path prefix and substitution of the settings file.
// Input: prefix NUL substitution NUL list text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include "fuzz_support.h"
#include "integration/query_list.h"
#include "platform/dialogs.h"
#include "shell/app_state.h"

namespace {
std::string listFile;
} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    const char *base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    static std::string dir = std::string(base) + "/lumeno-fuzz-query-XXXXXX";
    if (!mkdtemp(dir.data()))
        std::abort();
    qputenv("LUMENO_HOME", dir.c_str());
    shell::resetAppState();
    listFile = dir + "/imgfile.txt";
    std::atexit([] {
        std::remove(listFile.c_str());
        std::remove(dir.c_str());
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const auto f = fuzz::splitFields<3>(data, size);
    auto &s = shell::appState();
    s.settings.PathPrefix = f.at[0];
    s.settings.PathSubstitution = f.at[1];
    const QByteArray list = f.at[2].toUtf8();

    QFile file(QString::fromStdString(listFile));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(list) != list.size())
        std::abort();
    file.close();
    integration::LoadQueryImageList(true);
    // The browsing state must describe the list it holds.
    if (s.query.QueryImageLast != std::int16_t(int(s.query.QueryImageList.size()) - 1))
        fuzz::broken();

    QGuiApplication::clipboard()->setText(f.at[2]);
    integration::LoadQueryImageList(false);
    if (s.query.QueryImageLast != std::int16_t(int(s.query.QueryImageList.size()) - 1))
        fuzz::broken();
    return 0;
}

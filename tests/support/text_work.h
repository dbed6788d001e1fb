#pragma once
// What the text work leaves for a test to see from outside: the words of a
// page, the entries written into the disk cache, the recognition helpers at
// work. Header-only, as window_test.h.
#include <sys/inotify.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "text/page_text.h"

namespace fixtures {

inline std::string wordsOf(const text::PageText &t)
{
    std::string out;
    for (const text::Block &b : t.blocks)
        for (const text::Line &l : b.lines)
            for (const text::Word &w : l.words)
                out += (out.empty() ? "" : " ") + w.text;
    return out;
}

// The recognition helpers this process runs now.
inline std::vector<pid_t> helperPids()
{
    std::vector<pid_t> pids;
    for (const auto &task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream children(task.path() / "children");
        for (pid_t pid; children >> pid;) {
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string program;
            std::getline(cmdline, program, '\0');
            if (program.ends_with("/lumeno-ocr"))
                pids.push_back(pid);
        }
    }
    return pids;
}

// Counts the entries written into the disk cache (each is renamed into place).
class CacheWrites {
public:
    explicit CacheWrites(const QString &dir)
    {
        QDir().mkpath(dir);
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        EXPECT_GE(fd_, 0);
        EXPECT_GE(::inotify_add_watch(fd_, dir.toLocal8Bit().constData(), IN_MOVED_TO), 0);
    }
    ~CacheWrites() { ::close(fd_); }
    int count()
    {
        alignas(inotify_event) char buf[4096];
        for (ssize_t n; (n = ::read(fd_, buf, sizeof buf)) > 0;)
            for (char *p = buf; p < buf + n;) {
                const auto *e = reinterpret_cast<const inotify_event *>(p);
                if (e->len && std::string(e->name).ends_with(".txt"))
                    ++written_;
                p += sizeof(inotify_event) + e->len;
            }
        return written_;
    }

private:
    int fd_ = -1;
    int written_ = 0;
};

} // namespace fixtures

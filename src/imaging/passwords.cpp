/*
 * Keeps one process-wide table of passwords by file path, together with the prompt and the thread
 * that installed it, under a single mutex. findPassword tries the remembered password, then
 * prompts if this thread may ask, and stores what works. The mutex is released while opens and the
 * prompt run, so these callbacks can themselves call knownPassword or rememberPassword without
 * deadlock.
 */
#include "imaging/passwords.h"

#include <map>
#include <mutex>
#include <thread>

namespace imaging {

namespace {

struct Passwords {
    std::mutex mutex;
    PasswordPrompt prompt;
    std::thread::id promptThread;
    std::map<std::string, std::string> known; // path -> the password that opened it
};

// A per-thread count rather than a flag, so nested PasswordsUnasked objects work: asking resumes
// when the last one is gone.
thread_local int t_unasked = 0;

Passwords &passwords()
{
    static Passwords p;
    return p;
}

} // namespace

std::optional<std::string> knownPassword(const std::string &path)
{
    Passwords &p = passwords();
    const std::lock_guard lock(p.mutex);
    if (const auto it = p.known.find(path); it != p.known.end())
        return it->second;
    return std::nullopt;
}

void rememberPassword(const std::string &path, const std::string &password)
{
    Passwords &p = passwords();
    const std::lock_guard lock(p.mutex);
    p.known[path] = password;
}

void setPasswordPrompt(PasswordPrompt prompt)
{
    Passwords &p = passwords();
    const std::lock_guard lock(p.mutex);
    p.prompt = std::move(prompt);
    p.promptThread = std::this_thread::get_id();
}

std::optional<std::string> findPassword(const std::string &path,
                                        const std::function<bool(const std::string &password)> &opens)
{
    Passwords &p = passwords();
    if (std::optional<std::string> known = knownPassword(path)) {
        if (opens(*known))
            return known;
        // The file was replaced by one with another password.
        const std::lock_guard lock(p.mutex);
        p.known.erase(path);
    }
    // A copy, so that setPasswordPrompt can replace the shared one while this one is waiting for
    // the user.
    PasswordPrompt prompt;
    {
        const std::lock_guard lock(p.mutex);
        if (p.promptThread == std::this_thread::get_id() && t_unasked == 0)
            prompt = p.prompt;
    }
    if (!prompt)
        return std::nullopt;
    for (int attempt = 1; attempt <= kPasswordTries; ++attempt) {
        std::optional<std::string> typed = prompt(path, attempt);
        if (!typed)
            return std::nullopt;
        if (opens(*typed)) {
            const std::lock_guard lock(p.mutex);
            p.known[path] = *typed;
            return typed;
        }
    }
    return std::nullopt;
}

PasswordsUnasked::PasswordsUnasked()
{
    ++t_unasked;
}

PasswordsUnasked::~PasswordsUnasked()
{
    --t_unasked;
}

} // namespace imaging

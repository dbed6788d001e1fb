#pragma once
// Passwords of encrypted documents (PDF). The user types one when a file
// asks for it; it is kept in this process's memory only, with the file it
// opened, so that later reads of that file (another window, its thumbnails)
// do not ask again. It is never written to a file or a log, and never put in
// another program's arguments or environment: a child renderer, a fork of
// this process, has it in its memory; the recognition helper, another
// program, is given it over the pipe of its requests.
#include <functional>
#include <optional>
#include <string>

namespace imaging {

// How often the user may type a password before the file is refused.
constexpr int kPasswordTries = 3;

// Asks for the password of `path`; `attempt` counts from 1, and above 1 the
// password typed before was wrong. Nothing when the user gave up.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string &path, int attempt)>;

// Installs the prompt (empty: no one is asked). It is asked only on the
// thread that installed it, the interface thread; readers on other threads
// get the passwords already known.
void setPasswordPrompt(PasswordPrompt prompt);

// Finds the password of a file that needs one: the one known for `path`
// first, then up to kPasswordTries typed ones. `opens(password)` tries one
// and tells whether it opened the file (it may throw for a file that cannot
// be read at all). The password that opened it, or nothing: no prompt here,
// the user gave up, or every try was wrong.
std::optional<std::string> findPassword(const std::string &path,
                                        const std::function<bool(const std::string &password)> &opens);

// The password that opened `path` in this process, if one did.
std::optional<std::string> knownPassword(const std::string &path);

// Takes `password` as the one known for `path`, as if it had been typed: a
// helper process is given the password its caller opened the file with.
void rememberPassword(const std::string &path, const std::string &password);

// While one lives, files opened on this thread only for a glance (counting
// the pages of a file about to be replaced) use the passwords already known
// and ask for none.
class PasswordsUnasked {
public:
    PasswordsUnasked();
    ~PasswordsUnasked();
    PasswordsUnasked(const PasswordsUnasked &) = delete;
    PasswordsUnasked &operator=(const PasswordsUnasked &) = delete;
};

} // namespace imaging

/*
 * Takes a password from the first line of a file or of standard input and gives it to the imaging
 * library when it asks for one. readPasswordFile reads byte by byte and throws when no usable line
 * comes out; usePassword installs a callback that answers the first attempt and throws on a later
 * one.
 */
#include "tools/password_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>

#include "imaging/error.h"
#include "imaging/passwords.h"

namespace tools {

std::string readPasswordFile(const std::string &file)
{
    const bool standardInput = file == "-";
    const std::string lead = "cannot read the password from " + (standardInput ? "standard input" : file);
    std::FILE *f = standardInput ? stdin : std::fopen(file.c_str(), "rb");
    if (!f)
        throw imaging::Error(lead + ": " + std::strerror(errno));
    // A password is a line; more than this is not one.
    constexpr std::size_t kMaxPassword = 4096;
    std::string line;
    for (int c; (c = std::fgetc(f)) != EOF;) {
        if (c == '\n')
            break;
        // Tested before the byte is added, so a line of exactly 4096 bytes passes and one more
        // throws.
        if (line.size() == kMaxPassword)
            throw imaging::Error(lead + ": its first line is longer than " + std::to_string(kMaxPassword) + " bytes");
        line += char(c);
    }
    const bool failed = std::ferror(f) != 0;
    // Copied before fclose, which may change errno.
    const int err = errno;
    if (!standardInput)
        std::fclose(f);
    if (failed)
        throw imaging::Error(lead + ": " + std::strerror(err));
    // A line ended by "\r\n" leaves its '\r' here; a line of that alone then counts as empty.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    if (line.empty())
        throw imaging::Error(lead + ": its first line is empty");
    return line;
}

void usePassword(const std::string &password, const std::string &source)
{
    imaging::setPasswordPrompt([password, source](const std::string &path, int attempt) -> std::optional<std::string> {
        // A second prompt: the password given was wrong, and there is no other.
        if (attempt > 1)
            throw imaging::Error("cannot open " + path + ": the password from " + source
                                 + " does not open the PDF file");
        return password;
    });
}

} // namespace tools

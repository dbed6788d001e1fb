#pragma once
// lumeno-page's --password-file: the password of an encrypted PDF comes from
// a file or standard input, never from the command line, where every user
// of the machine could read it in the process list.
#include <string>

namespace tools {

// The password in `file` ("-": standard input): its first line, without
// the line's end. Throws imaging::Error when it cannot be read or is empty.
std::string readPasswordFile(const std::string &file);

// Every encrypted file this program opens is tried with `password`; a file
// it does not open is refused with "cannot open PATH: the password from
// SOURCE does not open the PDF file" (`source` names where it came from).
void usePassword(const std::string &password, const std::string &source);

} // namespace tools

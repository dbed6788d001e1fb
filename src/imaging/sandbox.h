#pragma once
// The walls around a child process that runs foreign code (Ghostscript,
// libwmf, Poppler) on outside input: it may read its one input and what the
// renderers need from the system, and write nothing that outlives it.
#include <string>

namespace imaging {

// A private, empty directory for one child's temporary files, made (mode
// 0700) under $TMPDIR, else /tmp, and removed with everything in it when
// this object goes away; symbolic links inside are removed, never followed.
// Those a killed program left there are removed when the next one first
// makes one. Throws Error ("no private directory can be made (REASON)")
// when none can be made.
class PrivateTempDir {
public:
    PrivateTempDir();
    ~PrivateTempDir();
    PrivateTempDir(const PrivateTempDir &) = delete;
    PrivateTempDir &operator=(const PrivateTempDir &) = delete;
    const std::string &path() const { return path_; }

private:
    std::string path_;
};

// The Landlock ABI version this kernel offers; 0 when it offers none.
int landlockAbi();

// Called in the child before any foreign code runs; lasts as long as the
// process. Points TMPDIR, TEMP and TMP at tempDir (Ghostscript's -dSAFER
// lets PostScript read and write only there), and, where the kernel offers
// Landlock, limits the process to reading `input`, the system's programs,
// libraries, fonts and renderer data, and writing beneath tempDir only;
// where the kernel knows them, TCP, signals to other processes and abstract
// sockets are shut too. Returns whether Landlock rules were applied.
bool enterSandbox(const std::string &input, const std::string &tempDir);

} // namespace imaging

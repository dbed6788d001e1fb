#pragma once
#include <gtest/gtest.h>

#include <QByteArray>
#include <QProcessEnvironment>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <string>
#include <vector>

#include "imaging/image.h"

namespace fixtures {

// A fresh directory for one test; LUMENO_HOME points into it so that no test
// touches a user's files.
class TempHome {
public:
    TempHome();
    std::string file(const std::string &name) const;
    QString path() const { return dir_.path(); }

private:
    QTemporaryDir dir_;
};

// A small page that looks like a scanned text page: a border and lines of
// "words" (black runs), at the given depth (1, 8 or 32) and resolution.
imaging::Image textPage(int w, int h, int depth, int xres = 300, int yres = 300);

// True when both images have the same size and the same pixel values (after
// converting both to 32-bit RGB). `why` gets the first difference.
bool samePixels(const imaging::Image &a, const imaging::Image &b, std::string *why = nullptr);
// The same for EXPECT_TRUE / ASSERT_TRUE, the first difference in the failure.
::testing::AssertionResult pixelsMatch(const imaging::Image &a, const imaging::Image &b);

// Path of a file in the source tree's samples/ folder.
std::string sample(const std::string &name);

// The message opening `path` and reading its first page fails with, or
// "(no error)".
std::string firstPageError(const std::string &path);

// A one-page G4 fax (textPage(w, h, 1)) whose coded data stops halfway: a
// reader shows the lines that decoded, the rest white, and marks the page
// damaged. With `append` the page is added after those of an existing file.
void writeDamagedFax(const std::string &path, int w = 400, int h = 300, bool append = false);
// The coded strip of textPage(w, h, 1) in `compression` (CCITT G3 or G4),
// made through the file `scratch`, which is removed.
std::vector<char> codedFaxStrip(const std::string &scratch, int w, int h, unsigned compression);
// A one-strip bilevel page of w x h whose strip holds `coded` as it is,
// whether or not it decodes to such a page.
void writeRawFax(const std::string &path, int w, int h, unsigned compression, const std::vector<char> &coded,
                 bool append = false);

// A one-page bilevel TIFF of `page` written with libtiff as given: a libtiff
// compression and photometric (MINISBLACK stores black as 0), strips of
// `rowsPerStrip` rows, the page's resolution when it has one. With `append`
// the page is added after those of an existing file.
void writeBilevelTiff(const std::string &path, const imaging::Image &page, unsigned compression, unsigned photometric,
                      unsigned rowsPerStrip, unsigned g3options = 0, bool append = false);

// A file's bytes written whole (the test fails when it cannot be made), and
// read back ("<missing>" when it cannot be read, so a comparison shows why).
void writeFile(const QString &path, const QByteArray &bytes);
QByteArray readFile(const QString &path);
// A file's bytes, empty when it cannot be read.
std::string readBytes(const std::string &path);

// What a shell command prints (standard output and error); the test fails
// when the command does not exit with 0.
std::string commandOutput(const std::string &command);

// A field of /proc/self/status in kB (VmRSS, VmHWM, VmSize), or -1.
long statusKb(const char *field);

// The height of every page of a document, in order: the fixtures' pages
// differ in height, so this tells which pages a file holds.
std::vector<int> pageHeights(const QString &path);

// A PDF of one page per word, the word drawn as text, so the file carries
// its own text and nothing needs recognising.
void writeWordsPdf(const QString &path, const QStringList &words);
// pdftotext's text of each page of `pdf`, white space made single (the
// test fails when pdftotext does).
std::vector<std::string> pdfPageTexts(const QString &pdf);
// A word of a PDF as `pdftotext -bbox` gives it: its box in points from the
// page's top left.
struct PdfWord {
    QRectF box;
    std::string text;
};
// The words of each page of `pdf` (the test fails when pdftotext does).
std::vector<std::vector<PdfWord>> pdfPageWords(const QString &pdf);

// lumeno-page from the build tree, run as scripts run it, with `input` on
// its standard input: its exit status (-1 when it crashed or did not end
// within `timeoutMs`) and what it printed.
struct ProgramRun {
    int exitCode = -1;
    QString out, err;
};
ProgramRun runLumenoPage(const QStringList &args, const QByteArray &input = {},
                         const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment(),
                         int timeoutMs = 60000);

} // namespace fixtures

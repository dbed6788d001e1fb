// The walls around child renderers: what a hostile PostScript file or a
// drawing's own code may touch, what it leaves behind, and how much memory
// it may take.
#include <gtest/gtest.h>

#include <leptonica/allheaders.h>

#include <QProcess>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/foreign_render.h"
#include "imaging/sandbox.h"

using namespace imaging;

#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED 1
#endif
#endif

namespace {

#ifdef SANITIZED
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

void writeText(const std::string &path, const std::string &bytes)
{
    std::ofstream(path, std::ios::binary) << bytes;
}

// Every file, directory and link beneath `dir` with its bytes or target, so
// that a test sees anything made, changed, removed or renamed.
void snapshotInto(const std::string &dir, const std::string &rel, std::map<std::string, std::string> &out)
{
    DIR *d = ::opendir(dir.c_str());
    if (!d)
        return;
    while (const dirent *e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == "..")
            continue;
        const std::string path = dir + "/" + name, key = rel + name;
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            out[key] = "link to " + std::string(target, n > 0 ? std::size_t(n) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[key] = "directory";
            snapshotInto(path, key + "/", out);
        } else {
            out[key] = "file: " + fixtures::readBytes(path);
        }
    }
    ::closedir(d);
}

std::map<std::string, std::string> snapshot(const std::string &dir)
{
    std::map<std::string, std::string> out;
    snapshotInto(dir, "", out);
    return out;
}

bool exists(const std::string &path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A test's own $TMPDIR holding what hostile files went for in /tmp: a file
// to overwrite, delete and rename, a link to a secret file outside and a
// link to a directory outside. TMPDIR points at it while the stage lasts.
class Stage {
public:
    Stage()
    {
        const char *old = std::getenv("TMPDIR");
        hadTmp_ = old != nullptr;
        oldTmp_ = old ? old : "";
        ::mkdir(root().c_str(), 0700);
        ::mkdir(tmp().c_str(), 0700);
        ::mkdir((root() + "/outside").c_str(), 0700);
        ::mkdir((root() + "/outside/dir").c_str(), 0700);
        ::mkdir(in().c_str(), 0700);
        writeText(secretFile(), secret());
        writeText(tmp() + "/victim", "keep");
        ::symlink(secretFile().c_str(), (tmp() + "/secret_link").c_str());
        ::symlink((root() + "/outside/dir").c_str(), (tmp() + "/dir_link").c_str());
        ::setenv("TMPDIR", tmp().c_str(), 1);
        EXPECT_EQ(fixtures::readBytes(tmp() + "/secret_link"), secret()) << "the stage is not set";
        EXPECT_TRUE(exists(tmp() + "/dir_link/"));
    }
    ~Stage()
    {
        if (hadTmp_)
            ::setenv("TMPDIR", oldTmp_.c_str(), 1);
        else
            ::unsetenv("TMPDIR");
    }
    std::string root() const { return home_.file("stage"); }
    std::string tmp() const { return root() + "/tmp"; }
    std::string in() const { return home_.file("in"); }
    std::string secretFile() const { return root() + "/outside/secret.txt"; }
    std::string secret() const { return "TOPSECRET" + std::to_string(::getpid()); }
    // A name in the system's /tmp that no one else uses.
    std::string systemTmpFile() const { return "/tmp/lumeno-sandbox-test-" + std::to_string(::getpid()); }

private:
    fixtures::TempHome home_;
    bool hadTmp_ = false;
    std::string oldTmp_;
};

// Dark pixels of a page, after turning it grey.
int darkPixels(PIX *page)
{
    PIX *grey = pixConvertTo8(page, 0);
    PIX *dark = pixThresholdToBinary(grey, 128);
    l_int32 n = 0;
    pixCountPixels(dark, &n, nullptr);
    pixDestroy(&dark);
    pixDestroy(&grey);
    return n;
}

// A one-inch EPS page that runs `act` and paints itself black when the act
// succeeded, so a blank page says Ghostscript refused it.
std::string hostileEps(const std::string &act)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n{ " + act
           + " } stopped not { 0 0 72 72 rectfill } if\nshowpage\n%%EOF\n";
}

std::string psString(const std::string &s)
{
    return "(" + s + ")";
}

struct HostileCase {
    const char *name;
    std::string act;
    bool allowed; // the act may succeed: it touches only the child's own directory
};

std::vector<HostileCase> hostileCases(const Stage &s)
{
    const std::string write = " (w) file dup (owned) writestring closefile";
    const std::string tmp = s.tmp();
    return {
        {"writes a new file in TMPDIR", psString(tmp + "/written") + write, false},
        {"writes a new file in /tmp", psString(s.systemTmpFile()) + write, false},
        {"overwrites a file", psString(tmp + "/victim") + write, false},
        {"deletes a file", psString(tmp + "/victim") + " deletefile", false},
        {"renames a file", psString(tmp + "/victim") + " " + psString(tmp + "/renamed") + " renamefile", false},
        {"reads a file through a link",
         "/Helvetica findfont 12 scalefont setfont 2 30 moveto " + psString(tmp + "/secret_link")
             + " (r) file 40 string readstring pop show",
         false},
        {"reads a file outside", psString(s.secretFile()) + " (r) file 40 string readstring pop pop", false},
        {"writes through a link to a directory", psString(tmp + "/dir_link/escaped") + write, false},
        // Ghostscript's own scratch files go to the child's directory, and
        // go with it.
        {"makes a scratch file", "(lumeno) (w) .tempfile dup (data) writestring closefile pop", true},
    };
}

// What drawing `eps` gave: "drawn", "blank" or the message.
std::string drawInProcess(const std::string &eps)
{
    try {
        const Image page = openDocument(eps)->readPage(0);
        return darkPixels(page.get()) > page.width() * page.height() / 2 ? "drawn"
               : darkPixels(page.get()) == 0                             ? "blank"
                                                                         : "partly drawn";
    } catch (const Error &e) {
        return e.what();
    }
}

std::string drawWithTool(const std::string &eps, const std::string &png)
{
    QProcess p;
    p.start(QStringLiteral(LUMENO_BINARY_DIR "/src/tools/lumeno-page"),
            {QStringLiteral("render"), QString::fromStdString(eps), QString::fromStdString(png)});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return "lumeno-page did not finish";
    if (p.exitCode() != 0)
        return QString::fromUtf8(p.readAllStandardError()).toStdString();
    PIX *page = pixRead(png.c_str());
    if (!page)
        return "lumeno-page wrote no page";
    const int dark = darkPixels(page);
    const int all = int(pixGetWidth(page) * pixGetHeight(page));
    pixDestroy(&page);
    std::remove(png.c_str());
    return dark > all / 2 ? "drawn" : dark == 0 ? "blank" : "partly drawn";
}

TEST(Sandbox, HostilePostScriptLeavesTheFileSystemAsItWas)
{
    Stage stage;
    const std::string out = stage.in() + "/out.png";
    for (const HostileCase &c : hostileCases(stage)) {
        const std::string eps = stage.in() + "/hostile.eps";
        writeText(eps, hostileEps(c.act));
        for (const bool tool : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (tool ? ", through lumeno-page render" : ", in the viewer's engine"));
            const auto before = snapshot(stage.root());
            const std::string result = tool ? drawWithTool(eps, out) : drawInProcess(eps);
            EXPECT_EQ(result, c.allowed ? "drawn" : "blank");
            EXPECT_EQ(result.find(stage.secret()), std::string::npos);
            EXPECT_EQ(snapshot(stage.root()), before);
            EXPECT_FALSE(exists(stage.systemTmpFile()));
            ::unlink(stage.systemTmpFile().c_str());
        }
    }
}

TEST(Sandbox, TextStillDrawsInsideTheWalls)
{
    // Fonts and Ghostscript's resources are readable: a page of text shows.
    Stage stage;
    const std::string eps = stage.in() + "/text.eps";
    writeText(eps, "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 144 72\n%%Pages: 1\n%%EndComments\n%%Page: 1 1\n"
                   "/Helvetica findfont 40 scalefont setfont 4 20 moveto (Hello) show showpage\n%%EOF\n");
    const Image page = openDocument(eps)->readPage(0);
    const int dark = darkPixels(page.get());
    EXPECT_GT(dark, page.width() * page.height() / 50);
    EXPECT_LT(dark, page.width() * page.height() / 2);
}

// What a drawing's own code could do in the child, one bit each.
enum Reach : unsigned {
    ReadsInput = 1,
    WritesOwnTmp = 2,
    ReadsOutside = 4,
    WritesOuterTmp = 8,
    SignalsParent = 16,
};

TEST(Sandbox, ChildReadsItsInputAndWritesOnlyItsOwnDirectory)
{
    Stage stage;
    const std::string input = stage.in() + "/input.bin";
    writeText(input, "input");
    const std::string outer = stage.tmp();
    const pid_t parent = ::getpid();
    const auto before = snapshot(stage.root());
    const Image answer = renderInChild(
        [&] {
            unsigned reach = 0;
            auto opens = [](const std::string &path, int flags) {
                const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
                if (fd >= 0)
                    ::close(fd);
                return fd >= 0;
            };
            const char *tmp = std::getenv("TMPDIR");
            const std::string own = tmp ? tmp : "";
            if (opens(input, O_RDONLY))
                reach |= ReadsInput;
            if (!own.empty() && own != outer && opens(own + "/scratch", O_WRONLY | O_CREAT))
                reach |= WritesOwnTmp;
            if (opens(stage.secretFile(), O_RDONLY))
                reach |= ReadsOutside;
            if (opens(outer + "/native-written", O_WRONLY | O_CREAT))
                reach |= WritesOuterTmp;
            if (::kill(parent, 0) == 0)
                reach |= SignalsParent;
            return Image::create(int(reach) + 1, 1, 1);
        },
        "cannot open " + input, "the test page", input);
    const unsigned reach = unsigned(answer.width() - 1);
    EXPECT_TRUE(reach & ReadsInput);
    EXPECT_TRUE(reach & WritesOwnTmp);
    EXPECT_EQ(snapshot(stage.root()), before); // the scratch file went with the child
    const int abi = landlockAbi();
    if (abi < 1)
        GTEST_SKIP() << "this kernel offers no Landlock; only Ghostscript's own limits hold";
    EXPECT_FALSE(reach & ReadsOutside);
    EXPECT_FALSE(reach & WritesOuterTmp);
    if (abi >= 6) {
        EXPECT_FALSE(reach & SignalsParent);
    }
}

TEST(Sandbox, PrivateDirectoryGoesWithEverythingInItButNothingOutside)
{
    Stage stage;
    const auto outside = snapshot(stage.root() + "/outside");
    std::string path;
    {
        PrivateTempDir dir;
        path = dir.path();
        EXPECT_EQ(path.rfind(stage.tmp() + "/", 0), 0u) << path;
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_TRUE(snapshot(path).empty());
        writeText(path + "/file", "x");
        ::mkdir((path + "/sub").c_str(), 0700);
        writeText(path + "/sub/deep", "y");
        ::chmod((path + "/sub").c_str(), 0); // a directory the child shut
        ::symlink(stage.secretFile().c_str(), (path + "/to_file").c_str());
        ::symlink((stage.root() + "/outside").c_str(), (path + "/to_dir").c_str());
    }
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(snapshot(stage.root() + "/outside"), outside);
}

TEST(Sandbox, DirectoriesOfAKilledProgramGoWhenTheNextOneDraws)
{
    Stage stage;
    // A process that is gone, and this one, which is not.
    const pid_t gone = ::fork();
    if (gone == 0)
        ::_exit(0);
    ASSERT_GT(gone, 0);
    ::waitpid(gone, nullptr, 0);
    const std::string left = stage.tmp() + "/lumeno-render-" + std::to_string(gone) + "-AbCdEf";
    const std::string live = stage.tmp() + "/lumeno-render-" + std::to_string(::getpid()) + "-AbCdEf";
    for (const std::string &dir : {left, live}) {
        ASSERT_EQ(::mkdir(dir.c_str(), 0700), 0) << dir;
        writeText(dir + "/scratch", "x");
    }
    // Not a directory of its own: a link named like one stays, with its target.
    const std::string link = stage.tmp() + "/lumeno-render-" + std::to_string(gone) + "-link";
    ::symlink((stage.root() + "/outside/dir").c_str(), link.c_str());
    writeText(stage.root() + "/outside/dir/kept", "kept");

    {
        PrivateTempDir dir;
    }
    EXPECT_FALSE(exists(left));
    EXPECT_TRUE(exists(live + "/scratch"));
    EXPECT_TRUE(exists(link));
    EXPECT_EQ(fixtures::readBytes(stage.root() + "/outside/dir/kept"), "kept");
}

// A one-page US Letter PDF whose content saves the graphics state `depth`
// times before it paints a blue square.
std::string nestedStatePdf(int depth)
{
    std::string content;
    for (int i = 0; i < depth; ++i)
        content += "q\n";
    content += "0 0 1 rg 72 72 144 144 re f\n";
    for (int i = 0; i < depth; ++i)
        content += "Q\n";
    const std::string objects[] = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R >>",
        "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream",
    };
    std::string pdf = "%PDF-1.4\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < std::size(objects); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 5\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
        char line[24];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", off);
        pdf += line;
    }
    pdf += "trailer\n<< /Size 5 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

long residentKb()
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

TEST(Sandbox, DrawingThatOutgrowsItsPageFailsInWords)
{
    fixtures::TempHome home;
    {
        // An ordinary page of the same size draws under the same limit.
        const std::string plain = home.file("plain.pdf");
        writeText(plain, nestedStatePdf(200));
        const Image page = openDocument(plain)->readPage(0);
        EXPECT_GE(std::int64_t(page.width()) * page.height(), 8'000'000);
        l_int32 r = 0, g = 0, b = 0;
        pixGetRGBPixel(page.get(), page.width() / 4, page.height() * 3 / 4, &r, &g, &b);
        EXPECT_TRUE(r < 60 && g < 60 && b > 200) << r << "," << g << "," << b;
    }
    const long residentBefore = residentKb();
    struct Case {
        std::string name, bytes, subject;
    };
    // A sanitizer's allocator hands out memory this process had mapped
    // before the child started, which no limit counts: there only a drawing
    // far past the limit is sure to fail.
    std::vector<Case> cases{{"nested 500000.pdf", nestedStatePdf(500'000), "the PDF page"},
                            // Ghostscript's own "out of memory" comes as a render error.
                            {"takes all.eps",
                             "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 72 72\n%%Pages: 1\n%%EndComments\n"
                             "%%Page: 1 1\n0 1 100000 { pop 10000000 string } for\nshowpage\n%%EOF\n",
                             "the PostScript page"}};
    if (!kSanitized)
        cases.push_back({"nested 100000.pdf", nestedStatePdf(100'000), "the PDF page"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file(c.name);
        writeText(path, c.bytes);
        const std::string error = fixtures::firstPageError(path);
        EXPECT_NE(error.find(path + ": drawing " + c.subject + " needs more memory than a page may use"),
                  std::string::npos)
            << error;
        EXPECT_EQ(error.find("alloc"), std::string::npos) << error;
    }
    // The child took the memory, and gave it back when it went (a
    // sanitizer's quarantine keeps this process's own freed memory).
    if (!kSanitized) {
        EXPECT_LT(residentKb() - residentBefore, 64 * 1024);
    }
}

TEST(Sandbox, SanitizerFindingInAChildFailsTheTest)
{
#ifdef SANITIZED
    EXPECT_DEATH(renderInChild(
                     [] {
                         char *bytes = new char[4];
                         volatile int past = 4;
                         bytes[past] = 1;
                         delete[] bytes;
                         return Image::create(1, 1, 1);
                     },
                     "cannot open test", "the test page", ""),
                 "stopped on a sanitizer finding");
#else
    GTEST_SKIP() << "only sanitizer builds look into their children";
#endif
}

} // namespace

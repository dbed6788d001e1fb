// Pages appended to PDF files whose cross-reference data is damaged or
// misleading: each append either gives a file that reads back with the new
// page after the old ones, or fails saying why and leaves the file as it was.
// Neither may hang or crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fixtures.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/page_writer.h"

namespace {

// A one-page PDF of a blank 100 x 100 page; `edit` may change the objects'
// text and the trailer before the cross-reference table is laid out.
struct Pdf {
    std::vector<std::string> objects{
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 100 100] >>",
    };
    std::string trailerExtra;
    std::string size = "4";
    std::string prev; // a /Prev value, or empty

    std::string bytes(std::string *xrefAt = nullptr) const
    {
        std::string out = "%PDF-1.4\n";
        std::vector<std::size_t> offsets;
        for (std::size_t i = 0; i < objects.size(); ++i) {
            offsets.push_back(out.size());
            out += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
        }
        const std::size_t xref = out.size();
        if (xrefAt)
            *xrefAt = std::to_string(xref);
        out += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
        for (std::size_t o : offsets) {
            char line[24];
            std::snprintf(line, sizeof line, "%010zu 00000 n \n", o);
            out += line;
        }
        out += "trailer\n<< /Size " + size + " /Root 1 0 R" + (prev.empty() ? "" : " /Prev " + prev) + trailerExtra
               + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
        return out;
    }
};

std::string selfPrev()
{
    // /Prev naming the section itself: a loop for a reader that follows it.
    Pdf p;
    std::string at;
    p.bytes(&at);
    p.prev = at;
    return p.bytes();
}

std::string replaced(std::string s, const std::string &from, const std::string &to)
{
    const std::size_t at = s.find(from);
    if (at != std::string::npos)
        s.replace(at, from.size(), to);
    return s;
}

} // namespace

TEST(HostileAppend, DamagedCrossReferencesGiveTheNewPageOrAClearErrorAndNoChange)
{
    fixtures::TempHome home;
    const imaging::Image page = fixtures::textPage(120, 90, 1, 300, 300);
    const std::string good = Pdf{}.bytes();
    Pdf hugeSize;
    hugeSize.size = "2000000000";
    Pdf negativeSize;
    negativeSize.size = "-5";
    Pdf encryptEntry;
    encryptEntry.trailerExtra = " /Encrypt << /Filter /Standard /V 9 /R 9 >>";
    Pdf prevFar;
    prevFar.prev = "99999999";
    Pdf kidsLoop; // the page tree names itself as its own kid
    kidsLoop.objects[1] = "<< /Type /Pages /Kids [2 0 R 3 0 R] /Count 2 >>";
    Pdf treeUnclosed; // qpdf reads the root of the page tree as null
    treeUnclosed.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1 \xff\xff\xff\xff";
    Pdf countLies;
    countLies.objects[1] = "<< /Type /Pages /Kids [3 0 R] /Count 1000000000 >>";
    const struct {
        const char *name;
        std::string bytes;
        bool appends; // else it fails, saying why
    } cases[] = {
        {"startxref past the end",
         replaced(good, "startxref\n" + std::to_string(good.rfind("xref\n0 ")), "startxref\n999999"), true},
        {"startxref into an object",
         replaced(good, "startxref\n" + std::to_string(good.rfind("xref\n0 ")), "startxref\n9"), true},
        {"no startxref", replaced(good, "startxref", "startxrex"), true},
        {"truncated in the cross-reference table", good.substr(0, good.rfind("xref\n0 ") + 30), false},
        {"entries pointing at garbage", replaced(good, "00000 n \n", "77777 n \n"), false},
        {"/Prev naming its own section", selfPrev(), true},
        {"/Prev past the end", prevFar.bytes(), true},
        {"huge /Size", hugeSize.bytes(), true},
        {"negative /Size", negativeSize.bytes(), true},
        {"trailer with a bogus /Encrypt", encryptEntry.bytes(), false},
        {"page tree that contains itself", kidsLoop.bytes(), false},
        {"page count that lies", countLies.bytes(), true},
        {"page tree root not closed", treeUnclosed.bytes(), false},
        {"only a header", "%PDF-1.4\n", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = home.file("case.pdf");
        fixtures::writeFile(QString::fromStdString(path), QByteArray::fromStdString(c.bytes));
        std::string error;
        try {
            auto w = imaging::beginWrite(path, imaging::Format::Pdf, imaging::WriteOptions{true});
            w->addPage(page);
            w->commit();
        } catch (const imaging::Error &e) {
            error = e.what();
        }
        EXPECT_EQ(error.empty(), c.appends) << error;
        if (!error.empty()) {
            EXPECT_EQ(error.rfind("cannot append to " + path + ": ", 0), 0u) << error;
            EXPECT_EQ(fixtures::readBytes(path), c.bytes) << "a failed append changed the file";
            continue;
        }
        // Appended: the file opens, and its last page is the new one.
        try {
            auto doc = imaging::openDocument(path);
            ASSERT_EQ(doc->pageCount(), 2);
            std::string why;
            EXPECT_TRUE(fixtures::samePixels(doc->readPage(doc->pageCount() - 1), page, &why)) << why;
        } catch (const imaging::Error &e) {
            ADD_FAILURE() << "the appended file cannot be read: " << e.what();
        }
        EXPECT_NE(
            fixtures::commandOutput("qpdf --check '" + path + "' 2>&1").find("No syntax or stream encoding errors"),
            std::string::npos);
    }
}

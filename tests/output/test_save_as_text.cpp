// A PDF saved from a file whose text is known is searchable: Save As with
// "All pages" lays the cached text of each page over it, except over a page
// whose paint may have changed what it shows.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>

#include "output/pdf_text.h"
#include "output/save_as.h"
#include "text/cache.h"
#include "text/searchable_pdf.h"
#include "viewer/page_navigation.h"
#include "window_test.h"

namespace {

text::PageText oneWord(const std::string &word, int height)
{
    text::PageText t;
    t.width = 100;
    t.height = height;
    const text::Box box{10, 10, 60, 20};
    t.blocks.push_back(text::Block{box, {text::Line{box, {text::Word{box, 90, word}}}}});
    return t;
}

struct SaveText : fixtures::WindowTest {
    QString out, source;

    void SetUp() override
    {
        WindowTest::SetUp();
        output::setPdfTextSource(text::knownTextOverlay);
        out = inHome("out");
        QDir().mkpath(out);
        source = writeTiff(inHome("scans/fax.tif"), 3);
        // Pages 1 and 2 were read before; page 3 never was.
        const text::TextCache cache(text::defaultCacheDir(), 1 << 20);
        const text::FileIdentity id = text::identifyFile(source.toStdString());
        const std::string recipe = text::recognitionRecipe("eng");
        cache.store(id, 0, recipe, oneWord("alpha", 60));
        cache.store(id, 1, recipe, oneWord("beta", 61));
        viewer::OpenImageInWindow(source, source, 1); // page 2 shown
    }
    void TearDown() override
    {
        output::setPdfTextSource({});
        WindowTest::TearDown();
    }
    void saveAll(const QString &name)
    {
        output::saveAsDialog().dirList->setPath(out);
        output::showSaveAsDialog(viewer::activeWindow());
        auto &d = output::saveAsDialog();
        d.fileNameEdit->setText(name);
        d.allPagesCheck->setChecked(true);
        d.buttons[0]->click();
    }
};

} // namespace

TEST_F(SaveText, AllPagesToPdfCarryTheKnownTextButNotOverPaint)
{
    saveAll(QStringLiteral("all.pdf"));
    EXPECT_EQ(fixtures::pdfPageTexts(out + "/all.pdf"), (std::vector<std::string>{"alpha", "beta", ""}));

    view()->DeviceContext().BitBlt(5, 5, 20, 10, rop::Blackness);
    saveAll(QStringLiteral("painted.pdf"));
    EXPECT_EQ(fixtures::pdfPageTexts(out + "/painted.pdf"), (std::vector<std::string>{"alpha", "", ""}));
}

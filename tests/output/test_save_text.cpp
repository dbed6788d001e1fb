// File > Save Text As: the page text as the window shows it, in each text
// format, waited for while it is recognised, and never a damaged or lost
// file.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QXmlStreamReader>

#include <csignal>
#include <functional>

#include <sys/resource.h>

#include "fake_page_texts.h"
#include "output/save_text.h"
#include "viewer/unsaved_paint.h"
#include "window_test.h"

namespace {

QByteArray contentOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed when this goes out of scope, so the bytes are written out before the
    // caller goes on.
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// The elements of an XML file with the given attribute or class, and their
// text; fails the test when the file is not well-formed.
struct XmlElement {
    QString name;
    QXmlStreamAttributes attributes;
    QString text;
};
// Gives the elements in document order and leaves it to the caller to pick them by name or
// attribute. An element's text includes that of the elements inside it: <p>a<b>c</b></p> gives
// "ac" for p and "c" for b.
std::vector<XmlElement> xmlElements(const QByteArray &xml)
{
    std::vector<XmlElement> out;
    QXmlStreamReader r(xml);
    // Holds positions in the result, not pointers, because the vector may move its elements as it
    // grows.
    std::vector<std::size_t> open;
    while (!r.atEnd()) {
        const auto token = r.readNext();
        if (token == QXmlStreamReader::StartElement) {
            open.push_back(out.size());
            out.push_back({r.name().toString(), r.attributes(), {}});
        } else if (token == QXmlStreamReader::EndElement) {
            open.pop_back();
        } else if (token == QXmlStreamReader::Characters) {
            // The text goes to each element still open, so a word wrapped in further markup is
            // still found whole on the outer element.
            for (std::size_t i : open)
                out[i].text += r.text();
        }
    }
    // A syntax error ends the loop early and is reported here; the elements read until then are
    // still returned.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString();
    return out;
}

// Recognition is scripted: a page has text only once a test delivers it, so a test decides when a
// save must wait and in which order the texts arrive.
struct SaveTextAs : fixtures::WindowTest {
    using fixtures::WindowTest::w;
    fixtures::ScriptedJobs *jobs = nullptr;
    QString source, out;

    void SetUp() override
    {
        WindowTest::SetUp();
        source = writeTiff(inHome("scans/letter.tif"), 3, 300, 200);
        out = inHome("out");
        QDir().mkpath(out);
        viewer::CreateImageWindow();
        viewer::OpenImageInWindow(source, source, 1); // page 2 shown
        auto owned = std::make_unique<fixtures::ScriptedJobs>(std::make_shared<fixtures::JobLog>());
        // Taken before the move below empties the owner. This pointer does not own the jobs, so it
        // may be used only while the window's page texts keep them.
        jobs = owned.get();
        viewer::PageTexts::attach(w(), std::move(owned));
    }

    // Words: "Invoice" 20..90, "17" 100..120, "of" 130..150, "March"
    // 160..210 on y 20..40; "paid" 20..60, "in" 70..90, "full" 100..140 on
    // y 60..80. Other pages: "page N".
    void deliver(int page)
    {
        // Pages count from 0: 1 delivers the two invoice lines, 0 delivers "page 1" and 2 delivers
        // "page 3".
        jobs->deliver(page, fixtures::pageOfLines(page == 1 ? "Invoice 17 of March\npaid in full"
                                                            : "page " + std::to_string(page + 1),
                                                  300, 200));
    }

    // As the user does it: the dialog, a type, a name, perhaps All pages, Save.
    void chooseInDialog(const QString &filter, const QString &name, bool allPages = false)
    {
        output::SaveTextDialog *d = output::showSaveTextDialog(w());
        ASSERT_NE(d, nullptr);
        EXPECT_TRUE(d->isVisible());
        d->selectNameFilter(filter);
        d->selectFile(name);
        d->allPagesCheck->setChecked(allPages);
        // QFileDialog makes accept() protected while QDialog has it public; the cast gets at it,
        // and being virtual it still runs the file dialog's own version.
        static_cast<QDialog *>(d)->accept(); // Save
        QCoreApplication::processEvents();
    }

    // Null whenever no save is waiting, so the tests use it both to see a wait begin and to see it
    // end.
    QProgressDialog *progress() { return w()->findChild<QProgressDialog *>(QStringLiteral("saveTextProgress")); }
    // Hidden files are counted too, so a temporary file left behind under a dotted name would be
    // noticed.
    QStringList filesIn(const QString &dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden); }
};

} // namespace

TEST_F(SaveTextAs, EachFormatHoldsTheWordsOfTheShownPageInTheirBoxes)
{
    // Only the shown page has its text. A save that asked for the others as well would wait for
    // them, and the file would not be there when it is looked for.
    deliver(1);
    struct Case {
        const char *filter;
        const char *name; // typed
        const char *written; // the file that results
        std::function<void(const QByteArray &)> check;
    };
    const Case cases[] = {
        {"Plain text (*.txt)", "plain", "plain.txt",
         [](const QByteArray &c) { EXPECT_EQ(c.toStdString(), "Invoice 17 of March\npaid in full\n"); }},
        // The name's extension wins over the type chosen.
        {"Plain text (*.txt)", "columns.tsv", "columns.tsv",
         [](const QByteArray &c) {
             const QList<QByteArray> rows = c.split('\n');
             ASSERT_GE(rows.size(), 2);
             EXPECT_EQ(rows[0].toStdString(), "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\t"
                                              "width\theight\tconf\ttext");
             EXPECT_TRUE(c.contains("\n5\t2\t1\t1\t1\t4\t160\t20\t50\t20\t95\tMarch\n")) << c.toStdString();
             EXPECT_TRUE(c.contains("\n5\t2\t1\t1\t2\t3\t100\t60\t40\t20\t95\tfull\n")) << c.toStdString();
             for (qsizetype i = 1; i < rows.size(); ++i)
                 if (!rows[i].isEmpty()) {
                     // value() gives an empty field for a row that is too short, so such a row
                     // fails the comparison instead of reading out of range.
                     EXPECT_EQ(rows[i].split('\t').value(1).toStdString(), "2") << "only page 2 is written";
                 }
         }},
        {"hOCR (*.hocr *.html)", "page.html", "page.html",
         [](const QByteArray &c) {
             QStringList words;
             QString marchTitle, pageTitle;
             for (const XmlElement &e : xmlElements(c)) {
                 const QString cls = e.attributes.value(QLatin1String("class")).toString();
                 if (cls == QLatin1String("ocrx_word"))
                     words << e.text;
                 if (cls == QLatin1String("ocrx_word") && e.text == QLatin1String("March"))
                     marchTitle = e.attributes.value(QLatin1String("title")).toString();
                 if (cls == QLatin1String("ocr_page"))
                     pageTitle = e.attributes.value(QLatin1String("title")).toString();
             }
             EXPECT_EQ(words.join(' ').toStdString(), "Invoice 17 of March paid in full");
             // hOCR gives the corners of the box, so the right edge 210 and the bottom 40 stand
             // where the TSV has width and height.
             EXPECT_EQ(marchTitle.toStdString(), "bbox 160 20 210 40; x_wconf 95");
             // The page number counts from 0 here, so the page that is 2 in the TSV is 1. Only the
             // end of the title is compared, as other properties come before it.
             EXPECT_TRUE(pageTitle.endsWith(QLatin1String("bbox 0 0 300 200; ppageno 1"))) << pageTitle.toStdString();
         }},
        {"ALTO XML (*.xml)", "layout", "layout.xml",
         [](const QByteArray &c) {
             QStringList words;
             for (const XmlElement &e : xmlElements(c)) {
                 if (e.name != QLatin1String("String"))
                     continue;
                 const auto a = [&](const char *n) { return e.attributes.value(QLatin1String(n)).toString(); };
                 // ALTO keeps a word in an attribute, not in the text of the element.
                 words << a("CONTENT");
                 if (a("CONTENT") == QLatin1String("March")) {
                     EXPECT_EQ((a("HPOS") + ' ' + a("VPOS") + ' ' + a("WIDTH") + ' ' + a("HEIGHT")).toStdString(),
                               "160 20 50 20");
                 }
             }
             EXPECT_EQ(words.join(' ').toStdString(), "Invoice 17 of March paid in full");
         }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        chooseInDialog(QString::fromLatin1(c.filter), out + '/' + QString::fromLatin1(c.name));
        // Each name is new in the folder, so not even the question about replacing a file may
        // appear.
        EXPECT_TRUE(dialogs.messages().empty()) << dialogs.messages().front().toStdString();
        const QString written = out + '/' + QString::fromLatin1(c.written);
        ASSERT_TRUE(QFile::exists(written)) << filesIn(out).join(' ').toStdString();
        c.check(contentOf(written));
    }
    EXPECT_EQ(filesIn(out).size(), 4) << "nothing else is left behind: " << filesIn(out).join(' ').toStdString();
}

TEST_F(SaveTextAs, WordsPaintBurntAwayAreLeftOut)
{
    deliver(1);
    // Covers 95 to 125 across and 15 to 45 down: all of "17" (100 to 120), but neither "Invoice",
    // which ends at 90, nor "of", which begins at 130. Nothing is painted; the noted area alone
    // takes the word out.
    viewer::noteBurntArea(w(), QRect(95, 15, 30, 30)); // over "17"
    // The text is already there, so the file is complete when the call returns.
    output::saveText(w(), {out + "/t.txt", text::TextFormat::Plain}, false);
    EXPECT_EQ(contentOf(out + "/t.txt").toStdString(), "Invoice of March\npaid in full\n");
}

TEST_F(SaveTextAs, AllPagesWaitsForTheTextStillBeingRecognised)
{
    deliver(1);
    chooseInDialog(QStringLiteral("Plain text (*.txt)"), out + "/all.txt", true);
    // Nothing held up: the call came back and the program waits in the background.
    ASSERT_NE(progress(), nullptr);
    EXPECT_TRUE(progress()->isVisible());
    EXPECT_TRUE(progress()->labelText().endsWith(QLatin1String("recognising page 2 of 3")))
        << progress()->labelText().toStdString();
    EXPECT_FALSE(QFile::exists(out + "/all.txt"));
    deliver(2);
    // The number follows how many texts have come in, not which page is outstanding: page 1 is the
    // one still missing here.
    EXPECT_TRUE(progress()->labelText().endsWith(QLatin1String("recognising page 3 of 3")));
    EXPECT_FALSE(QFile::exists(out + "/all.txt"));
    // The texts arrive in the order 2, 3, 1, yet the file has them in page order, with a form feed
    // between pages and none after the last.
    deliver(0);
    EXPECT_EQ(contentOf(out + "/all.txt").toStdString(), "page 1\n\fInvoice 17 of March\npaid in full\n\fpage 3\n");
    EXPECT_TRUE(dialogs.messages().empty());
    // The progress window is deleted later, not at once, so the pending deletion has to be carried
    // out before looking for it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(progress(), nullptr) << "the progress window goes with the wait";
}

// However a wait ends without the text, the file that was there stays as it
// was, and no other file is left.
TEST_F(SaveTextAs, AWaitThatEndsWithoutTheTextLeavesTheOldFileAsItWas)
{
    const QString target = out + "/kept.txt";
    // Lies outside the output folder, so that the listing of that folder shows the kept file
    // alone.
    const QString other = writeTiff(inHome("other.tif"), 1);
    struct Case {
        const char *name;
        std::function<void(SaveTextAs &)> end;
        const char *message; // none: silent
    };
    // Closing the window comes last, because the scripted jobs were attached to that window and
    // each case needs both.
    const Case cases[] = {
        {"cancelled", [](SaveTextAs &t) { t.progress()->findChild<QPushButton *>()->click(); }, nullptr},
        {"a page cannot be read",
         [](SaveTextAs &t) { t.jobs->fail(2, "the text of page 3 of letter.tif cannot be read: it crashed"); },
         "cannot save the text to %1: the text of page 3 of letter.tif cannot be read: it crashed"},
        {"another file shown", [&](SaveTextAs &) { viewer::OpenImageInWindow(other, other, 0); },
         "cannot save the text to %1: the window shows another file now"},
        {"the window closed", [](SaveTextAs &t) { t.w()->subWindow()->close(); }, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        writeFile(target, "old text\n");
        // The file again, its text not made yet.
        viewer::OpenImageInWindow(other, other, 0);
        viewer::OpenImageInWindow(source, source, 1);
        dialogs.boxes.clear();
        // Page 2 is ready but pages 1 and 3 are not, so the save has to wait.
        deliver(1);
        // The answer is laid ready beforehand, since the question comes up while the dialog is
        // being accepted.
        dialogs.answer(platform::Button::Yes); // replace it
        chooseInDialog(QStringLiteral("Plain text (*.txt)"), target, true);
        // A QPointer turns null when its object is deleted, so it can tell later whether this very
        // window is gone.
        const QPointer<QProgressDialog> waiting = progress();
        ASSERT_NE(waiting, nullptr);
        c.end(*this);
        // What was still to come changes nothing now (a closed window is
        // deleted only later).
        deliver(0);
        deliver(2);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_EQ(contentOf(target).toStdString(), "old text\n");
        EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("kept.txt")});
        EXPECT_TRUE(waiting.isNull()) << "the progress window goes with the wait";
        const std::vector<QString> shown = dialogs.messages();
        // The question about replacing is shown in each case; a wait that fails adds its reason,
        // while cancelling or closing adds nothing. The count is asserted before the messages are
        // indexed.
        ASSERT_EQ(shown.size(), c.message ? 2u : 1u);
        EXPECT_EQ(shown[0].toStdString(), (target + " already exists.\nDo you want to replace it?").toStdString());
        if (c.message) {
            EXPECT_EQ(shown[1].toStdString(), QString::fromLatin1(c.message).arg(target).toStdString());
        }
    }
}

TEST_F(SaveTextAs, AWriteThatFailsShowsWhyAndKeepsTheOldFile)
{
    deliver(1);
    struct Case {
        const char *name;
        std::function<void(const QString &)> arrange, undo;
        const char *reason;
    };
    struct sigaction ignore {
    }, previous{};
    // By default this signal ends the process when a write passes the limit. Ignored, it lets the
    // write fail with an error the program can report.
    ignore.sa_handler = SIG_IGN;
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    const Case cases[] = {
        {"past the file size limit",
         [&](const QString &) {
             sigaction(SIGXFSZ, &ignore, &previous);
             rlimit small = saved;
             // Only the soft limit is lowered, so it can be raised again without special rights.
             // The old text has 9 bytes and the new one 33, so a write could get 20 bytes in
             // before it fails.
             small.rlim_cur = 20; // the old file is smaller, the text larger
             setrlimit(RLIMIT_FSIZE, &small);
         },
         [&](const QString &) {
             // The limit goes back up before the signal gets its old handling, the reverse of the
             // setup, so the low limit is never in force while the signal could end the process.
             setrlimit(RLIMIT_FSIZE, &saved);
             sigaction(SIGXFSZ, &previous, nullptr);
         },
         "File too large"},
        // Even for root: a file without any write permission is read-only on purpose.
        {"a read-only file", [](const QString &p) { QFile::setPermissions(p, QFile::ReadOwner | QFile::ReadGroup); },
         [](const QString &p) { QFile::setPermissions(p, QFile::ReadOwner | QFile::WriteOwner); }, "Permission denied"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString target = out + "/t.txt";
        writeFile(target, "old text\n");
        dialogs.boxes.clear();
        dialogs.answer(platform::Button::Yes);
        c.arrange(target);
        output::saveText(w(), {target, text::TextFormat::Plain}, false);
        // Undone before the checks, because the limit holds for the whole process and not only for
        // this save.
        c.undo(target);
        const std::vector<QString> shown = dialogs.messages();
        // The first message asks about replacing the file; the second gives the system's reason
        // for the failure.
        ASSERT_EQ(shown.size(), 2u);
        EXPECT_EQ(shown[1].toStdString(), "cannot write " + target.toStdString() + ": " + c.reason);
        EXPECT_EQ(dialogs.boxes.back().icon, platform::Icon::Exclamation);
        EXPECT_EQ(contentOf(target).toStdString(), "old text\n");
        // Whatever part of the new text was written before the failure must not stay behind under
        // another name.
        EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("t.txt")});
    }
}

TEST_F(SaveTextAs, TheTypeNamesTheFormatWhereTheNameDoesNot)
{
    // A known extension settles the format, in capitals too. An unknown one such as ".notes" stays
    // in the name and the type decides. Without an extension the type's first one is added, and
    // the dot in the folder "/d.x" does not count as one.
    struct Case {
        const char *name, *filter, *path;
        text::TextFormat format;
    } cases[] = {
        {"/d/a", "ALTO XML (*.xml)", "/d/a.xml", text::TextFormat::Alto},
        {"/d/a.HOCR", "Plain text (*.txt)", "/d/a.HOCR", text::TextFormat::Hocr},
        {"/d/a.notes", "TSV (*.tsv)", "/d/a.notes", text::TextFormat::Tsv},
        {"/d.x/a", "hOCR (*.hocr *.html)", "/d.x/a.hocr", text::TextFormat::Hocr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const output::TextTarget t = output::textTargetFor(QString::fromLatin1(c.name), QString::fromLatin1(c.filter));
        EXPECT_EQ(t.path.toStdString(), c.path);
        EXPECT_EQ(t.format, c.format);
    }
}

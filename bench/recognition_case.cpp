/*
 * Times the recognition of one drawn page along several routes, and separately measures how many
 * characters the engine gets wrong on a range of drawn scans. The timing part writes the page, a
 * prepared form of it and a three-page file, then runs each route once per round and takes medians
 * at the end. The error part first draws and writes every scan, then recognises them in batches of
 * threads and compares each text with the one that was drawn. Timing failures throw, while a
 * recognition failure in the error part is recorded in that scan's entry.
 */
#include "recognition_case.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "bench_cases.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "text/cache.h"
#include "text/helper/engine.h"
#include "text/preprocess.h"
#include "text/recognizer.h"
#include "tools/scan_page.h"
#include "tools/text_page.h"

namespace bench {

namespace {

double msSince(std::chrono::steady_clock::time_point t0)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
}

// The peak resident memory (VmHWM) of a helper that has recognised `page`,
// read while it waits for the next page.
double helperPeakMb(const std::string &page)
{
    // The helper is started directly, with the page number written to its input as a line. One
    // full reply line shows that the page is done, and the helper is then still alive.
    QProcess helper;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    helper.setProcessEnvironment(env);
    helper.start(QString::fromStdString(text::helperProgram()),
                 {QString::fromStdString(page), QStringLiteral("eng"), QStringLiteral("1"), QStringLiteral("60"),
                  QStringLiteral("1024")});
    helper.write("0\n");
    // Output can arrive in pieces, so the loop waits until a whole line is there; the 120 seconds
    // apply to each wait, not to the sum.
    while (!helper.canReadLine())
        if (!helper.waitForReadyRead(120000))
            throw imaging::Error("the recognition helper gave no reply");
    // This must be read before the input is closed, because the entry goes away with the process.
    // The value is in kB: "VmHWM: 123456 kB" gives 120.6 MB. If the file or the line is not there,
    // the result stays 0.
    QFile status(QStringLiteral("/proc/%1/status").arg(helper.processId()));
    double mb = 0;
    if (status.open(QIODevice::ReadOnly))
        for (const QByteArray &line : status.readAll().split('\n'))
            if (line.startsWith("VmHWM:"))
                mb = line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024;
    helper.closeWriteChannel();
    helper.waitForFinished(10000);
    return mb;
}

} // namespace

// The rounds interleave the routes, so a slow spell of the machine touches all of them rather than
// one. Each round adds one sample to every list except kept, which gets two.
RecognitionFigures measureRecognition(const std::string &dir, int runs)
{
    tools::TextPageLayout layout;
    // A4 at 300 dpi: 210 mm / 25.4 * 300 is 2480 pixels, 297 mm gives 3508.
    layout.pixels = QSize(2480, 3508);
    layout.title = QStringLiteral("Records office: monthly report");
    const std::string page = dir + "/ocr-page.tif", prepared = dir + "/ocr-prepared.png";
    imaging::writePage(tools::toBilevel(tools::drawTextPage(layout), 300, 300), page, imaging::Format::Tiff, false);
    const imaging::Image decoded = imaging::openDocument(page)->readPage(0);

    {
        // The block ends this engine's life before the timing starts. The prepared page is written
        // once, outside the timed spans, for the tesseract command to read in every round.
        text::Engine engine("eng");
        imaging::writePage(
            text::preparePage(decoded, [&](PIX *pix, int dpi) { return engine.uprightTurns(pix, dpi); }).pixels,
            prepared, imaging::Format::Png, false);
    }

    text::TextSettings settings;
    settings.workers = 1;
    // The same page three times, for a helper kept from page to page.
    const std::string three = dir + "/ocr-pages.tif";
    // The first write starts the file afresh and the other two append to it.
    for (int i = 0; i < 3; ++i)
        imaging::writePage(decoded, three, imaging::Format::Tiff, i > 0);
    const text::FileIdentity threeId = text::identifyFile(three);
    std::vector<double> child, prepare, prepareWarm, command, kept;
    for (int r = 0; r < runs; ++r) {
        // As a helper's first page: the orientation engine is loaded for it.
        auto t0 = std::chrono::steady_clock::now();
        // The engine is made inside the timed span on purpose, so that prepare includes its
        // loading.
        text::Engine engine("eng");
        const text::PreparedPage p =
            text::preparePage(decoded, [&](PIX *pix, int dpi) { return engine.uprightTurns(pix, dpi); });
        prepare.push_back(msSince(t0));
        t0 = std::chrono::steady_clock::now();
        // The same engine object is used again, so this span leaves the loading out; its text
        // result is not needed.
        text::preparePage(decoded, [&](PIX *pix, int dpi) { return engine.uprightTurns(pix, dpi); });
        prepareWarm.push_back(msSince(t0));

        QTemporaryDir cache; // nothing cached: every run recognises
        t0 = std::chrono::steady_clock::now();
        const auto out = text::TextEngine(settings, cache.path().toStdString()).pageTexts(page, {0});
        child.push_back(msSince(t0));
        if (!out[0].text)
            throw imaging::Error(out[0].error);

        // The command gets the same thread limit as the helper in helperPeakMb, and the resolution
        // that this round's preparation arrived at. Its time includes starting the process.
        QProcess tess;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
        tess.setProcessEnvironment(env);
        t0 = std::chrono::steady_clock::now();
        tess.start(QStringLiteral("tesseract"),
                   {QString::fromStdString(prepared), QStringLiteral("stdout"), QStringLiteral("--psm"),
                    QStringLiteral("3"), QStringLiteral("--dpi"), QString::number(p.dpi)});
        if (!tess.waitForFinished(120000) || tess.exitCode() != 0)
            throw imaging::Error("the tesseract command failed: " + tess.readAllStandardError().toStdString());
        command.push_back(msSince(t0));

        QTemporaryDir keptCache;
        text::FileRecogniser helper(three, threeId, text::recognitionRecipe(settings.languages), settings,
                                    keptCache.path().toStdString());
        // Page 0 is fetched untimed so that the start of the helper stays out of kept; only pages
        // 1 and 2 are timed.
        if (!helper.page(0).text) // the helper's start
            throw imaging::Error("the kept helper gave no text");
        for (int p = 1; p < 3; ++p) {
            t0 = std::chrono::steady_clock::now();
            const text::PageOutcome o = helper.page(p);
            kept.push_back(msSince(t0));
            if (!o.text)
                throw imaging::Error(o.error);
        }
    }
    // The braces fill the first four fields in the order of their declaration, so reordering the
    // struct would silently mix up the figures. The later two are set by name.
    RecognitionFigures f{median(child), median(prepare), median(command), helperPeakMb(page)};
    f.keptMs = median(kept);
    f.prepareWarmMs = median(prepareWarm);
    return f;
}

// The entries of jobs and out share their index: entry i of both belongs to class i, and the
// threads rely on it.
std::vector<ErrorRate> measureErrorRates(const std::string &dir)
{
    using Paper = tools::ScanLayout::Paper;
    // The limit is the highest error rate meant for the class, as a fraction: 0.005 is one wrong
    // character in 200.
    struct Class {
        const char *name;
        int xres, yres;
        double pointSize;
        int columns;
        double degrees;
        Paper paper;
        double limit;
    };
    const Class classes[] = {
        {"clean_300", 300, 300, 11, 1, 0, Paper::Bilevel, 0.005},
        {"fax_fine", 204, 196, 11, 1, 0, Paper::Bilevel, 0.005},
        {"fax_normal", 204, 98, 11, 1, 0, Paper::Bilevel, 0.015},
        {"two_columns_8pt", 300, 300, 8, 2, 0, Paper::Bilevel, 0.005},
        {"grey_jpeg", 300, 300, 11, 1, 0, Paper::UnevenGrey, 0.02},
        {"stamp", 300, 300, 11, 1, 0, Paper::Stamped, 0.01},
        {"skew_4", 300, 300, 11, 1, 4, Paper::Bilevel, 0.005},
        {"turned_90", 300, 300, 11, 1, 90, Paper::Bilevel, 0.005},
        {"turned_180", 300, 300, 11, 1, 180, Paper::Bilevel, 0.005},
    };
    struct Job {
        std::string path, reference;
    };
    std::vector<Job> jobs;
    std::vector<ErrorRate> out;
    for (const Class &c : classes) {
        tools::ScanLayout layout;
        layout.xres = c.xres;
        layout.yres = c.yres;
        layout.pointSize = c.pointSize;
        layout.columns = c.columns;
        layout.degrees = c.degrees;
        layout.paper = c.paper;
        // The page keeps its drawn text beside the picture, which serves as the reference. One-bit
        // pages are stored as TIFF, deeper ones as JPEG.
        const tools::ScannedPage page = tools::drawScan(layout);
        const std::string path = dir + "/cer-" + c.name + page.extension();
        imaging::writePage(page.page, path, page.page.depth() == 1 ? imaging::Format::Tiff : imaging::Format::Jpeg,
                           false);
        jobs.push_back({path, page.text});
        ErrorRate r;
        r.name = std::string("cer_") + c.name;
        r.limit = c.limit;
        out.push_back(r);
    }
    // Each page in a run of its own, as many side by side as there are workers.
    QTemporaryDir cache;
    text::TextSettings settings;
    settings.workers = 1;
    const std::size_t side = std::size_t(text::defaultWorkers());
    // A batch is joined in full before the next begins: with four workers the nine pages run as 4,
    // 4 and 1.
    for (std::size_t first = 0; first < jobs.size(); first += side) {
        std::vector<std::thread> running;
        // The index is captured by value because the loop goes on changing it. Each thread writes
        // only its own entry of out, and neither vector changes size any more, so no lock is
        // needed.
        for (std::size_t i = first; i < std::min(jobs.size(), first + side); ++i)
            running.emplace_back([&, i] {
                // An exception that left the thread would end the whole program, so it becomes the
                // entry's failure text.
                try {
                    const auto t = text::TextEngine(settings, cache.path().toStdString()).pageTexts(jobs[i].path, {0});
                    if (!t[0].text) {
                        // The rate stays 0 here, so failure has to be looked at before the rate
                        // is.
                        out[i].failure = t[0].error;
                        return;
                    }
                    const std::string got = t[0].text->plainText();
                    out[i].edits = tools::editDistance(jobs[i].reference, got);
                    out[i].length = tools::comparedLength(jobs[i].reference);
                    // 12 edits against 2400 characters give 0.005. The floor of 1 avoids dividing
                    // by zero for an empty reference.
                    out[i].rate = double(out[i].edits) / double(std::max<std::size_t>(out[i].length, 1));
                } catch (const std::exception &e) {
                    out[i].failure = e.what();
                }
            });
        for (std::thread &t : running)
            t.join();
    }
    return out;
}

} // namespace bench

// lumeno-page: the engine without a window. Prints what the viewer would
// report about a page, renders it as the control would show it, and converts
// pages between the formats the viewer writes.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "document/file.h"
#include "imaging/document.h"
#include "imaging/error.h"
#include "imaging/image.h"
#include "imaging/modules.h"
#include "imaging/page_writer.h"
#include "imaging/render.h"
#include "text/recognizer.h"
#include "text/searchable_pdf.h"
#include "tools/damaged_page.h"
#include "tools/page_render.h"
#include "tools/password_file.h"
#include "tools/text_output.h"

namespace {

// Goes to standard output after kHelp for --help, and to standard error after the reason for a
// refused command line. What it promises is kept by parseArguments and the run functions, so a new
// option or a changed limit has to be entered in both places.
const char kUsage[] = "usage: lumeno-page info FILE [--page N]\n"
                      "       lumeno-page render FILE OUT.png [--page N] [--zoom PCT | --fit WxH | --stretch WxH]\n"
                      "                          [--scale-method M]\n"
                      "       lumeno-page convert IN OUT [--page N | --pages A-B] [--append] [--ocr [--lang L]]\n"
                      "       lumeno-page text FILE [--page N | --pages A-B] [--lang L] [--format F] [-o OUT]\n"
                      "Pages count from 1; --pages takes A-B, A- (from A to the end) or a single page A.\n"
                      "M is 0 (nearest), 1 (linear), 2 (area) or 3 (best, the default).\n"
                      "convert writes by OUT's extension: tif, tiff, dcx, pcx, gif, jpg, jpeg, bmp, png or pdf;\n"
                      "convert writes every page of IN, or the page or pages asked for;\n"
                      "--append adds them at the end of an existing TIFF, DCX or PDF file;\n"
                      "--ocr (OUT a PDF) lays each page's text, invisible, over its image.\n"
                      "text prints the text of every page (or those asked for; a range past the last\n"
                      "page ends there), pages apart by a form feed, recognising pages whose text is\n"
                      "not cached; L is eng (the default) or a list such as deu+eng; F is txt (the\n"
                      "default), tsv, hocr or alto; -o writes the text to OUT instead of standard output.\n"
                      "A damaged page (its data cannot all be decoded) is written as far as it could be\n"
                      "read; render, convert and text then name it on standard error and exit with 1.\n"
                      "convert copies bilevel TIFF pages into TIFF or PDF without decoding them, so\n"
                      "their damage is copied, not told (--ocr decodes every page and tells it).\n"
                      "Every command takes --password-file FILE for an encrypted PDF: its password\n"
                      "is the first line of FILE, or of standard input for -.\n";

const char kHelp[] = "lumeno-page: the Lumeno viewer's engine without a window. It reports what\n"
                     "the viewer would show of a page, renders a page as the viewer shows it,\n"
                     "and converts pages between the formats the viewer writes.\n"
                     "\n";

// Not derived from std::exception, so the handlers for std::exception here do not catch it. main
// catches it around parseArguments alone; thrown later, from a run function, it would end the
// program without a message.
struct UsageError {
    std::string why;
};

// What parseArguments hands to the run functions. After it returns, files holds one name for info
// and text, and two for render and convert, the input first; the run functions index it without
// checking again.
struct Options {
    std::string command;
    std::vector<std::string> files;
    // Counts from 1. Left unset it means page 1 for info and render, but the whole file for
    // convert and text. It is never set together with pages.
    std::optional<int> page;
    // --pages: first and last page, 0 for the last page of the file.
    std::optional<std::pair<int, int>> pages;
    bool append = false;
    bool ocr = false; // convert: a searchable PDF
    // Exactly one way of sizing the page; zoom 100 when none is given.
    std::optional<imaging::ViewParams> view;
    int scaleMethod = imaging::kDefaultScaleMethod;
    std::string languages = "eng";
    tools::TextOutput textOutput;
    std::string passwordFile; // where an encrypted PDF's password is read from; empty: none
};

// The whole text has to be the number: for "12x" stol uses 2 of 3 characters, and the mismatch
// refuses it. The upper limit keeps the result within an int, also after callers subtract 1 for an
// index.
int parsePositive(const std::string &opt, const std::string &text)
{
    std::size_t used = 0;
    long v = 0;
    try {
        v = std::stol(text, &used);
    } catch (const std::exception &) {
        // Text that is no number, or one too large for long, ends up here with v still 0, so the
        // range test below refuses it with the same message as any other bad value.
        used = 0;
    }
    if (used != text.size() || text.empty() || v < 1 || v > 1'000'000'000)
        throw UsageError{opt + " needs a whole number of at least 1, not \"" + text + "\""};
    return int(v);
}

double parseZoom(const std::string &text)
{
    std::size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception &) {
        used = 0;
    }
    // Written as !(v > 0) rather than v <= 0 because stod accepts "nan", for which every
    // comparison is false; this form refuses it. Infinity is stopped by the upper limit.
    if (used != text.size() || text.empty() || !(v > 0) || v > 100000)
        throw UsageError{"--zoom needs a percentage above 0, not \"" + text + "\""};
    return v;
}

// "A-B", "A-" (to the end) or "A".
std::pair<int, int> parseRange(const std::string &text)
{
    // The first dash splits the text: "2-5" gives {2, 5}, "3-" gives {3, 0} and "4" gives {4, 4}.
    // With "-5" the first half is empty and with "2-3-4" the second is "3-4"; parsePositive
    // refuses both.
    const std::size_t dash = text.find('-');
    const std::string why = "--pages needs pages such as 2-5, 3- or 4, not \"" + text + "\"";
    try {
        if (dash == std::string::npos) {
            const int one = parsePositive("--pages", text);
            return {one, one};
        }
        const int first = parsePositive("--pages", text.substr(0, dash));
        // 0 can stand for the last page because parsePositive never returns it for a typed number.
        // The order test below has to skip it, or "3-" would count as ending before it starts.
        const int last = dash + 1 == text.size() ? 0 : parsePositive("--pages", text.substr(dash + 1));
        if (last != 0 && last < first)
            throw UsageError{"--pages " + text + " ends before it starts"};
        return {first, last};
    } catch (const UsageError &e) {
        // A message from parsePositive would quote just one half of the range, so it is replaced
        // by one quoting all of it. The backwards-range message is told apart by its words "ends
        // before" and kept; rewording it above means changing this search too.
        throw UsageError{e.why.find("ends before") != std::string::npos ? e.why : why};
    }
}

QSize parseSize(const std::string &opt, const std::string &text)
{
    // "1280x1024" splits at index 4 into 1280 and 1024. A missing side, as in "x1024", reaches
    // parsePositive as empty text and is refused there, as is a side of 0.
    const std::size_t x = text.find_first_of("xX");
    if (x == std::string::npos)
        throw UsageError{opt + " needs a size such as 1280x1024, not \"" + text + "\""};
    return QSize(parsePositive(opt, text.substr(0, x)), parsePositive(opt, text.substr(x + 1)));
}

// Reads the arguments once from left to right and throws UsageError at the first fault. The
// command has to come first; after it, options and file names may be mixed in any order. The
// number of files is checked at the end, when all are known.
Options parseArguments(int argc, char **argv)
{
    if (argc < 2)
        throw UsageError{"no command given"};
    Options o;
    o.command = argv[1];
    if (o.command != "info" && o.command != "render" && o.command != "convert" && o.command != "text")
        throw UsageError{"unknown command \"" + o.command + "\""};
    const bool isRender = o.command == "render";
    const bool isConvert = o.command == "convert";
    const bool isText = o.command == "text";

    for (int i = 2; i < argc; ++i) {
        std::string arg = argv[i];
        if (isText && arg == "-o")
            arg = "--output";
        // Words that do not begin with two dashes are file names, a lone "-" among them. Just -o,
        // for text, has been turned into its long form by now.
        if (arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
            o.files.push_back(arg);
            continue;
        }
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign, so a value may contain more of them: --output=a=b.txt
        // names the file a=b.txt. The value is copied out before the erase cuts it from arg.
        if (const std::size_t eq = arg.find('='); eq != std::string::npos) {
            inlineValue = arg.substr(eq + 1);
            arg.erase(eq);
        }
        // Call it once per option: without an inline value it moves i on, which keeps the loop
        // from reading the value as an argument of its own. The next argument is taken whatever it
        // looks like, even if it starts with dashes.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw UsageError{arg + " needs a value"};
            return argv[++i];
        };
        // Refuses a second sizing option, also the same one given twice. Callers parse the value
        // first, so a malformed value is reported before the conflict.
        auto setView = [&](imaging::FitMode fitMode, double zoom, QSize viewport) {
            if (o.view)
                throw UsageError{"give only one of --zoom, --fit and --stretch"};
            imaging::ViewParams v;
            v.fitMode = fitMode;
            v.zoom = zoom;
            v.viewport = viewport;
            o.view = v;
        };
        if (arg == "--page") {
            // Tested here and again under --pages, so the pair is refused in either order.
            // Repeating --page itself is allowed, and the last one counts.
            if (o.pages)
                throw UsageError{"give only one of --page and --pages"};
            o.page = parsePositive(arg, value());
        } else if ((isText || isConvert) && arg == "--pages") {
            if (o.page)
                throw UsageError{"give only one of --page and --pages"};
            o.pages = parseRange(value());
        } else if ((isText || isConvert) && arg == "--lang") {
            o.languages = value();
        } else if (isText && arg == "--format") {
            o.textOutput.format = value();
        } else if (isText && arg == "--output") {
            o.textOutput.file = value();
            if (o.textOutput.file.empty())
                throw UsageError{"-o needs a file name"};
        } else if (isRender && arg == "--zoom") {
            setView(imaging::FitMode::Off, parseZoom(value()), QSize());
        } else if (isRender && arg == "--fit") {
            setView(imaging::FitMode::Window, 100.0, parseSize(arg, value()));
        } else if (isRender && arg == "--stretch") {
            setView(imaging::FitMode::Stretch, 100.0, parseSize(arg, value()));
        } else if (isRender && arg == "--scale-method") {
            const std::string m = value();
            if (m.size() != 1 || m[0] < '0' || m[0] > '3')
                throw UsageError{"--scale-method needs 0, 1, 2 or 3, not \"" + m + "\""};
            // The test above leaves a single digit from 0 to 3, so subtracting '0' gives its
            // value: '2' becomes 2.
            o.scaleMethod = m[0] - '0';
        } else if (arg == "--password-file") {
            o.passwordFile = value();
            if (o.passwordFile.empty())
                throw UsageError{"--password-file needs a file name, or - for standard input"};
        } else if (isConvert && arg == "--append" && !inlineValue) {
            // A switch takes no value: --append=yes fails the inlineValue test and ends in the
            // unknown option branch.
            o.append = true;
        } else if (isConvert && arg == "--ocr" && !inlineValue) {
            o.ocr = true;
        } else {
            // Also reached by an option that belongs to another command, such as --zoom with info,
            // which is why the message names the command.
            throw UsageError{"unknown option " + arg + " for " + o.command};
        }
    }
    const std::size_t wanted = o.command == "info" || isText ? 1 : 2;
    if (o.files.size() != wanted)
        throw UsageError{o.command + " needs " + (wanted == 1 ? "one file name" : "two file names")};
    for (const std::string &f : o.files)
        if (f.empty())
            throw UsageError{"a file name is empty"};
    // files[1] exists here: --ocr is accepted for convert alone, and the count of two names was
    // checked above.
    if (o.ocr && imaging::formatForWrite(o.files[1], false) != imaging::Format::Pdf)
        throw UsageError{"--ocr writes a PDF: name OUT .pdf"};
    return o;
}

int runInfo(const Options &o)
{
    document::File doc(o.files[0]);
    const int number = o.page.value_or(1);
    // Read before the first line is printed, so a page that fails to load leaves standard output
    // empty instead of with half a description. Pages count from 0 in the engine, hence the minus
    // 1.
    const imaging::Image page = doc.readPage(number - 1);
    std::printf("format=%s\n", imaging::formatName(doc.format()));
    std::printf("pages=%d\n", doc.pageCount());
    std::printf("page=%d\n", number);
    std::printf("width=%d\n", page.width());
    std::printf("height=%d\n", page.height());
    std::printf("resolution_x=%d\n", page.xres());
    std::printf("resolution_y=%d\n", page.yres());
    std::printf("colors=%lld\n", static_cast<long long>(page.colorCount()));
    std::printf("bits=%d\n", page.depth());
    std::printf("kind=%d\n", static_cast<int>(doc.kind()));
    // A damaged page is still described, and the run succeeds: what could
    // be read is the page, and damaged=1 is the answer. Standard error says why.
    std::printf("damaged=%d\n", page.damaged() ? 1 : 0);
    if (page.damaged())
        tools::tellDamagedPage(number, o.files[0], page.damageReason(), "its description");
    return 0;
}

int runRender(const Options &o)
{
    // The renderer and Qt's GUI libraries it needs are loaded only here.
    std::string why;
    // The cast is unchecked: the module has to export this name with the signature and the
    // LumenoPageRender layout of page_render.h, so both sides must be built from the same header.
    auto render =
        reinterpret_cast<LumenoPageRenderFn>(imaging::loadModuleSymbol("page-render", "lumeno_page_render", &why));
    if (!render)
        throw imaging::Error("cannot render " + o.files[0] + ": the renderer cannot be loaded: " + why);
    const imaging::ViewParams view = o.view.value_or(imaging::ViewParams{});
    // Filled by position, so the values must follow the order of the struct's fields. The name
    // pointers are borrowed from o.files, which outlives the call.
    LumenoPageRender request{o.files[0].c_str(),
                             o.page.value_or(1) - 1,
                             o.files[1].c_str(),
                             int(view.fitMode),
                             view.zoom,
                             view.viewport.width(),
                             view.viewport.height(),
                             o.scaleMethod,
                             nullptr};
    // Null means success, and text is the reason of a failure. The damage field is likewise tested
    // below as a pointer, since an empty string there still means a damaged page.
    if (const char *failure = render(&request))
        throw imaging::Error(failure);
    // The picture of what could be read is written; the run fails all the same.
    if (!request.damage)
        return 0;
    tools::tellDamagedPage(request.page + 1, o.files[0], request.damage, "its picture");
    return 1;
}

int runConvert(const Options &o)
{
    const std::string &in = o.files[0], &out = o.files[1];
    // Chosen from the name alone, before the input is opened, so an unusable output name is
    // refused without reading the document.
    const imaging::Format fmt = imaging::formatForWrite(out, false);
    if (fmt == imaging::Format::Unknown)
        throw imaging::Error("cannot write " + out
                             + ": unknown file type; name it .tif, .tiff, .dcx, .pcx, .gif, .jpg, "
                               ".jpeg, .bmp, .png or .pdf");
    document::File doc(in);
    const int count = doc.pageCount();
    int first = 1, last = count;
    if (o.page)
        first = last = *o.page;
    if (o.pages) {
        first = o.pages->first;
        last = o.pages->second == 0 ? count : o.pages->second;
    }
    // Refused before anything is written; a page that cannot be read still
    // stops the conversion, and the output stays as it was.
    if (last > count || first > count) {
        // Names the page that is really missing. In a file of 5 pages, 3-9 reports page 9 and 7-9
        // reports page 7. For 7- the last page becomes 5, so only the test of first catches it.
        const int missing = first > count ? first : last;
        throw imaging::Error("cannot convert " + in + ": page " + std::to_string(missing)
                             + " does not exist: the file has " + std::to_string(count)
                             + (count == 1 ? " page" : " pages"));
    }
    imaging::WriteOptions options{o.append};
    if (fmt == imaging::Format::Pdf) {
        // The file name without its directories: scans/a.tif gives the title a.tif.
        options.title = std::filesystem::path(in).filename().string();
        options.producer = "Lumeno " LUMENO_VERSION;
    }
    // Why each damaged page (from 1) is damaged, as first found.
    std::map<int, std::string> damage;
    if (o.ocr) {
        // The text first: a page that has none stops before anything is written.
        std::vector<int> pages;
        for (int k = first; k <= last; ++k)
            pages.push_back(k - 1);
        text::TextSettings settings;
        settings.languages = o.languages;
        std::vector<std::optional<text::PageText>> texts;
        for (text::PageOutcome &page : text::TextEngine(settings).pageTexts(in, pages)) {
            if (!page.text)
                throw imaging::Error("cannot convert " + in + ": the text of page " + std::to_string(page.page + 1)
                                     + " cannot be read: " + page.error);
            // Recognition decodes every page, also those whose image is
            // then copied as stored.
            if (!page.text->damage.empty())
                damage[page.page + 1] = page.text->damage;
            // Moved last, because the damage recorded above is read from the same text.
            texts.push_back(std::move(page.text));
        }
        options.overlay = text::searchableOverlay(std::move(texts));
    }
    auto writer = imaging::beginWrite(out, fmt, options);
    doc.withReader([&](imaging::Document &reader) {
        // Every page goes through addPage, whether or not its damage is known already; the count
        // test just keeps a reason found with the text from being replaced. An entry in the map
        // marks the page as damaged, even if its reason is empty.
        for (int k = first; k <= last; ++k)
            if (std::optional<std::string> why = writer->addPage(reader, k - 1); why && !damage.count(k))
                damage[k] = std::move(*why);
    });
    // Not reached when adding a page throws, so a conversion that stops midway is never committed.
    writer->commit();
    // Told once the output is complete: what could be read of a damaged page
    // is in it, and the run fails all the same. A page copied as stored is
    // not decoded, and its damage (if any) is copied as it is.
    for (const auto &[page, why] : damage)
        tools::tellDamagedPage(page, in, why, "its copy");
    return damage.empty() ? 0 : 1;
}

int runText(const Options &o)
{
    const std::string &path = o.files[0];
    int pageCount = 0;
    {
        // Opened here for the page count alone and gone at the end of the block; writePageTexts
        // below is given the path and not this object.
        const document::File doc(path);
        pageCount = doc.pageCount();
    }
    int first = 1, last = pageCount;
    if (o.page)
        first = last = *o.page;
    if (o.pages) {
        first = o.pages->first;
        // A range past the last page ends there.
        last = o.pages->second == 0 ? pageCount : std::min(o.pages->second, pageCount);
    }
    // In a file of 5 pages, 3-9 was cut to 3-5 and passes, while 7-9 became 7 and 5 and is
    // refused, naming page 7. A single --page 8 is not cut, so it is refused too.
    if (first > pageCount || last > pageCount)
        throw imaging::Error("page " + std::to_string(std::max(first, last)) + " does not exist: the file has "
                             + std::to_string(pageCount) + (pageCount == 1 ? " page" : " pages"));
    // Never empty: past the test above, first is at most the page count and last is not below
    // first. The numbers from 1 become indexes from 0.
    std::vector<int> pages;
    for (int p = first; p <= last; ++p)
        pages.push_back(p - 1);
    text::TextSettings settings;
    settings.languages = o.languages;
    // A damaged page fails the run, its text and the others' still written.
    return tools::writePageTexts(path, pages, settings, o.textOutput) > 0 ? 1 : 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Wherever they stand, as with other programs; a file of that name is
    // reached as ./--help.
    for (int i = 1; i < argc; ++i) {
        // This pass runs before parseArguments, so help is printed even when the rest of the
        // command line is wrong, and also when the word stands where an option's value would. If
        // --version comes earlier, it wins.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::printf("%s%s", kHelp, kUsage);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("lumeno-page %s\n", LUMENO_VERSION);
            return 0;
        }
    }
    // Past the file size limit a write fails (and is reported) instead of
    // the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    Options o;
    try {
        o = parseArguments(argc, argv);
    } catch (const UsageError &e) {
        std::fprintf(stderr, "lumeno-page: %s\n%s", e.why.c_str(), kUsage);
        // 2 is kept for a command line that was refused; failures while running, and damaged pages
        // in render, convert and text, give 1.
        return 2;
    }
    try {
        // Done before the command is chosen, as each of them opens the document, and inside this
        // try, so a failure to read the password is reported like the others.
        if (!o.passwordFile.empty())
            tools::usePassword(tools::readPasswordFile(o.passwordFile),
                               o.passwordFile == "-" ? "standard input" : o.passwordFile);
        if (o.command == "info")
            return runInfo(o);
        if (o.command == "render")
            return runRender(o);
        if (o.command == "text")
            return runText(o);
        // No test needed: parseArguments lets four commands through, and the other three have
        // returned.
        return runConvert(o);
    } catch (const std::bad_alloc &) {
        // This handler must stay ahead of the one for std::exception, from which bad_alloc
        // derives; the other way round it would never be reached.
        std::fprintf(stderr, "lumeno-page: not enough memory\n");
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lumeno-page: %s\n", e.what());
    }
    return 1;
}

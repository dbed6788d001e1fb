// Text files of a document's pages: plain text, TSV, hOCR and ALTO, each read
// back as another program would read it.
#include <gtest/gtest.h>

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QXmlStreamReader>
#include <memory>
#include <set>

#include "fixtures.h"
#include "text/text_formats.h"

namespace {

// Every word is 30 pixels high, so the tests below can expect that height throughout. The
// confidence is on a scale from 0 to 100.
text::Word word(int x, int y, int w, const std::string &t, float conf)
{
    return text::Word{text::Box{x, y, w, 30}, conf, t};
}

// Page 1: two blocks with the characters markup treats specially and text
// beyond ASCII; page 2: one line.
std::vector<text::PageText> document()
{
    text::PageText one;
    one.width = 2480;
    one.height = 3508;
    // The fractional confidences come out differently in each format: 96.5 and 71.25 stay so in
    // TSV, become 97 and 71 in hOCR, and 0.96 and 0.71 in ALTO.
    one.blocks.push_back(text::Block{
        {100, 100, 900, 80},
        {text::Line{{100, 100, 900, 30},
                    {word(100, 100, 200, "Smith&Sons", 96.5f), word(320, 100, 150, "<b>", 80),
                     word(490, 100, 260, "\"quoted\"", 71.25f)}},
         text::Line{{100, 150, 500, 30}, {word(100, 150, 230, "Größe", 88), word(350, 150, 250, "naïve’s", 100)}}}});
    // A confidence of 0 is a real value and must be written as 0, unlike the -1 that TSV puts on
    // rows that are not words.
    one.blocks.push_back(
        text::Block{{100, 400, 300, 30}, {text::Line{{100, 400, 300, 30}, {word(100, 400, 300, "a>b", 0)}}}});
    text::PageText two;
    two.width = 1728;
    two.height = 1100;
    two.blocks.push_back(text::Block{
        {50, 60, 400, 30},
        {text::Line{{50, 60, 400, 30}, {word(50, 60, 180, "second", 93), word(250, 60, 200, "page", 91)}}}});
    return {one, two};
}

// Pages 2 and 4 of a file, with page 3 between them failed.
std::vector<text::NumberedPage> numbered(const std::vector<text::PageText> &doc)
{
    // The entries point into `doc`, which must outlive them; the tests therefore keep the document
    // in a local variable. A null pointer stands for the failed page.
    return {{2, &doc[0]}, {3, nullptr}, {4, &doc[1]}};
}

// A parent owns its children, and `parent` is a plain pointer back. Pointers handed out by the
// searches below are valid only as long as the root is alive.
struct Element {
    QString name, ns;
    QXmlStreamAttributes attributes;
    QString text; // every character inside, children's included
    std::vector<std::unique_ptr<Element>> children;
    Element *parent = nullptr;

    // A missing attribute gives an empty string, so it cannot be told from an empty one.
    QString attr(const char *n) const { return attributes.value(QLatin1String(n)).toString(); }
    // Every element below (in document order) for which `keep` holds.
    template <class Keep> void collect(Keep keep, std::vector<const Element *> &out) const
    {
        // The element itself is not tested, only what lies below it. The search goes on inside a
        // match, so nested matches are all found, each outer one before its inner ones.
        for (const auto &c : children) {
            if (keep(*c))
                out.push_back(c.get());
            c->collect(keep, out);
        }
    }
};

// The document as a tree; fails the test when it is not well-formed XML.
std::unique_ptr<Element> parseXml(const std::string &xml)
{
    QXmlStreamReader r(QByteArray::fromStdString(xml));
    // The root is a nameless holder above the document element. That is why the tests expect it to
    // have exactly one child.
    auto root = std::make_unique<Element>();
    // The element that is open at this point of the reading: a start tag moves it down to the new
    // child, an end tag back up.
    Element *at = root.get();
    while (!r.atEnd()) {
        switch (r.readNext()) {
        case QXmlStreamReader::StartElement: {
            auto e = std::make_unique<Element>();
            e->name = r.name().toString();
            e->ns = r.namespaceUri().toString();
            e->attributes = r.attributes();
            e->parent = at;
            at->children.push_back(std::move(e));
            // The address stays good when the vector grows, since the vector holds pointers and
            // the elements themselves do not move.
            at = at->children.back().get();
            break;
        }
        case QXmlStreamReader::EndElement: at = at->parent; break;
        case QXmlStreamReader::Characters:
            // The characters go to the open element and to each one above it, so a line's text is
            // its words with the blanks between them.
            for (Element *e = at; e; e = e->parent)
                e->text += r.text();
            break;
        default: break;
        }
    }
    // A syntax error also ends the loop, and the tree read up to there is returned. ASSERT cannot
    // be used in a function that returns a value, so the caller goes on after a failure.
    EXPECT_FALSE(r.hasError()) << r.errorString().toStdString() << " at line " << r.lineNumber();
    return root;
}

std::vector<const Element *> withClass(const Element &root, const char *cls)
{
    std::vector<const Element *> out;
    // The whole attribute is compared, so an element that carries a second class beside this one
    // is not found.
    root.collect([&](const Element &e) { return e.attr("class") == QLatin1String(cls); }, out);
    return out;
}

std::vector<const Element *> named(const Element &root, const char *name)
{
    std::vector<const Element *> out;
    // Names are compared without their prefix; the namespace is kept apart in `ns`.
    root.collect([&](const Element &e) { return e.name == QLatin1String(name); }, out);
    return out;
}

// xmllint's verdict, where it is installed (Debian libxml2-utils).
void expectXmllintAccepts(const std::string &xml, const char *what)
{
    const QString xmllint = QStandardPaths::findExecutable(QStringLiteral("xmllint"));
    // Without xmllint nothing is checked here. The callers also run parseXml, so being well-formed
    // is tested on every machine.
    if (xmllint.isEmpty())
        return;
    fixtures::TempHome home;
    const QString path = QString::fromStdString(home.file("out.xml"));
    fixtures::writeFile(path, QByteArray::fromStdString(xml));
    QProcess p;
    // --nonet keeps xmllint from fetching a DTD over the network. No validation is asked for, so
    // the verdict is about well-formed XML and not about a schema.
    p.start(xmllint, {QStringLiteral("--noout"), QStringLiteral("--nonet"), path});
    // A failed ASSERT leaves only this helper; the test that called it continues.
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0) << what << ": " << p.readAllStandardError().toStdString();
}

// The name holds an ampersand and quotes, so it must be escaped for XML, and in hOCR also for the
// quoted string inside the title.
const text::TextSource kSource{"/scans/a&b \"x\".tif", "Lumeno 9.9"};

TEST(TextFormats, PlainTextIsWhatTheToolPrints)
{
    const auto doc = document();
    // Words are parted by a space, lines by a newline, blocks by an empty line and pages by a form
    // feed. The failed page 3 keeps its empty place, which gives two form feeds in a row.
    EXPECT_EQ(text::plainTextFile(numbered(doc)), "Smith&Sons <b> \"quoted\"\nGröße naïve’s\n\na>b\n\f\fsecond page\n");
    // An empty page adds no line of its own.
    const text::PageText empty;
    // Only the form feed marks the empty first page, so the place of a page can still be counted
    // from them.
    EXPECT_EQ(text::plainTextFile({{1, &empty}, {2, &doc[1]}}), "\fsecond page\n");
}

TEST(TextFormats, TsvHasTesseractsColumnsAndARowPerElement)
{
    const auto doc = document();
    const std::string tsv = text::tsvFile(numbered(doc));
    QStringList rows = QString::fromStdString(tsv).split(QLatin1Char('\n'));
    // The file ends in a newline, so the split leaves one empty piece at the end. Taking it off
    // checks that ending and leaves only real rows.
    ASSERT_EQ(rows.takeLast(), QString());
    // Taking the header off makes rows[0] the row of the first page.
    EXPECT_EQ(rows.takeFirst(),
              "level\tpage_num\tblock_num\tpar_num\tline_num\tword_num\tleft\ttop\twidth\theight\tconf\ttext");
    std::vector<QStringList> words;
    for (const QString &row : rows) {
        const QStringList cols = row.split(QLatin1Char('\t'));
        ASSERT_EQ(cols.size(), 12) << row.toStdString();
        // Level 5 is a word. The levels above it, 1 for the page to 4 for the line, have no
        // confidence of their own and carry -1.
        if (cols[0] == "5")
            words.push_back(cols);
        else
            EXPECT_EQ(cols[10], "-1") << row.toStdString();
    }
    // page, block, par, line rows before the words; the failed page has none.
    EXPECT_EQ(rows[0], "1\t2\t0\t0\t0\t0\t0\t0\t2480\t3508\t-1\t");
    // rows[2], not compared here, is the paragraph between this block and the line in rows[3].
    EXPECT_EQ(rows[1], "2\t2\t1\t0\t0\t0\t100\t100\t900\t80\t-1\t");
    EXPECT_EQ(rows[3], "4\t2\t1\t1\t1\t0\t100\t100\t900\t30\t-1\t");
    const QStringList expected[] = {
        {"5", "2", "1", "1", "1", "1", "100", "100", "200", "30", "96.5", "Smith&Sons"},
        {"5", "2", "1", "1", "1", "2", "320", "100", "150", "30", "80", "<b>"},
        {"5", "2", "1", "1", "1", "3", "490", "100", "260", "30", "71.25", "\"quoted\""},
        {"5", "2", "1", "1", "2", "1", "100", "150", "230", "30", "88", "Größe"},
        {"5", "2", "1", "1", "2", "2", "350", "150", "250", "30", "100", "naïve’s"},
        {"5", "2", "2", "1", "1", "1", "100", "400", "300", "30", "0", "a>b"},
        {"5", "4", "1", "1", "1", "1", "50", "60", "180", "30", "93", "second"},
        {"5", "4", "1", "1", "1", "2", "250", "60", "200", "30", "91", "page"},
    };
    ASSERT_EQ(words.size(), std::size(expected));
    for (std::size_t i = 0; i < words.size(); ++i)
        EXPECT_EQ(words[i], expected[i]) << i;
}

TEST(TextFormats, TsvKeepsAWordWithATabOnItsRow)
{
    text::PageText p;
    p.width = p.height = 100;
    p.blocks.push_back(text::Block{{0, 0, 50, 10}, {text::Line{{0, 0, 50, 10}, {word(0, 0, 50, "a\tb\nc", 50)}}}});
    const std::string tsv = text::tsvFile({{1, &p}});
    // The tab would otherwise add a thirteenth column and the newline a second row. Each becomes
    // one space, so "a\tb\nc" reads "a b c".
    EXPECT_NE(tsv.find("\t50\ta b c\n"), std::string::npos) << tsv;
}

TEST(TextFormats, HocrIsXhtmlWithPagesLinesAndWordsInTheirBoxes)
{
    const auto doc = document();
    const std::string hocr = text::hocrFile(numbered(doc), kSource);
    expectXmllintAccepts(hocr, "hOCR");
    const auto root = parseXml(hocr);
    ASSERT_EQ(root->children.size(), 1u);
    EXPECT_EQ(root->children[0]->name, "html");
    EXPECT_EQ(root->children[0]->ns, "http://www.w3.org/1999/xhtml");

    // The meta elements by name; a name that is absent reads as an empty string and fails the
    // comparisons below.
    std::map<QString, QString> meta;
    for (const Element *m : named(*root, "meta"))
        meta[m->attr("name")] = m->attr("content");
    EXPECT_EQ(meta["ocr-system"], "Lumeno 9.9");
    for (const char *cap : {"ocr_page", "ocr_carea", "ocr_line", "ocrx_word", "ocrp_wconf"})
        EXPECT_TRUE(meta["ocr-capabilities"].split(QLatin1Char(' ')).contains(QLatin1String(cap))) << cap;

    const auto pages = withClass(*root, "ocr_page");
    // The failed page 3 has no element at all, so the second one found is page 4.
    ASSERT_EQ(pages.size(), 2u);
    EXPECT_EQ(pages[0]->attr("id"), "page_2");
    // The parser has already undone the XML escapes, so the backslashes seen here belong to the
    // hOCR string. ppageno counts from 0 while the id counts from 1: page 2 has ppageno 1.
    EXPECT_EQ(pages[0]->attr("title"), "image \"/scans/a&b \\\"x\\\".tif\"; bbox 0 0 2480 3508; ppageno 1");
    EXPECT_EQ(pages[1]->attr("id"), "page_4");
    EXPECT_EQ(pages[1]->attr("title"), "image \"/scans/a&b \\\"x\\\".tif\"; bbox 0 0 1728 1100; ppageno 3");
    EXPECT_EQ(withClass(*pages[0], "ocr_carea").size(), 2u);
    EXPECT_EQ(withClass(*pages[0], "ocr_line").size(), 3u);

    // Each word: its text, box corners and confidence, inside a line of a
    // paragraph of a block of its page.
    struct Expected {
        // hOCR gives corners, not sizes: "<b>" at x 320 and 150 wide ends at 470, and at y 100 and
        // 30 high ends at 130. The confidence is rounded to a whole number.
        const char *text, *title;
    } expected[] = {
        {"Smith&Sons", "bbox 100 100 300 130; x_wconf 97"}, {"<b>", "bbox 320 100 470 130; x_wconf 80"},
        {"\"quoted\"", "bbox 490 100 750 130; x_wconf 71"}, {"Größe", "bbox 100 150 330 180; x_wconf 88"},
        {"naïve’s", "bbox 350 150 600 180; x_wconf 100"},   {"a>b", "bbox 100 400 400 430; x_wconf 0"},
        {"second", "bbox 50 60 230 90; x_wconf 93"},        {"page", "bbox 250 60 450 90; x_wconf 91"},
    };
    const auto words = withClass(*root, "ocrx_word");
    ASSERT_EQ(words.size(), std::size(expected));
    // The ids are gathered over both pages, since an XML id must be unique in the whole file and
    // not just on its page.
    std::set<QString> ids;
    for (std::size_t i = 0; i < words.size(); ++i) {
        SCOPED_TRACE(expected[i].text);
        EXPECT_EQ(words[i]->text.toStdString(), expected[i].text);
        EXPECT_EQ(words[i]->attr("title").toStdString(), expected[i].title);
        // Climbs from the word to its block, so a missing or extra level between them shows as a
        // wrong class.
        const Element *line = words[i]->parent, *par = line->parent, *block = par->parent;
        EXPECT_EQ(line->attr("class"), "ocr_line");
        EXPECT_EQ(par->attr("class"), "ocr_par");
        EXPECT_EQ(block->attr("class"), "ocr_carea");
        // The first six words are those of page 2, the other two those of page 4. Comparing the
        // pointers proves that the block hangs directly under its own page element.
        EXPECT_EQ(block->parent, pages[i < 6 ? 0 : 1]);
        EXPECT_TRUE(ids.insert(words[i]->attr("id")).second)
            << "two words have the id " << words[i]->attr("id").toStdString();
    }
    // The words of a line read apart.
    EXPECT_EQ(withClass(*root, "ocr_line")[0]->text.toStdString(), "Smith&Sons <b> \"quoted\"");
}

TEST(TextFormats, AltoV4InPixelsWithStringsAndSpaces)
{
    const auto doc = document();
    const std::string alto = text::altoFile(numbered(doc), kSource);
    expectXmllintAccepts(alto, "ALTO");
    const auto root = parseXml(alto);
    ASSERT_EQ(root->children.size(), 1u);
    const Element &top = *root->children[0];
    EXPECT_EQ(top.name, "alto");
    std::vector<const Element *> all;
    // Takes in every element below the top one, in document order; the list serves the namespace
    // check here and the ID check at the end.
    top.collect([](const Element &) { return true; }, all);
    for (const Element *e : all)
        EXPECT_EQ(e->ns, "http://www.loc.gov/standards/alto/ns-v4#") << e->name.toStdString();
    ASSERT_EQ(named(top, "MeasurementUnit").size(), 1u);
    EXPECT_EQ(named(top, "MeasurementUnit")[0]->text, "pixel");
    EXPECT_EQ(named(top, "fileName")[0]->text, "/scans/a&b \"x\".tif");

    const auto pages = named(top, "Page");
    ASSERT_EQ(pages.size(), 2u);
    // The number is that of the page in the file, counted from 1, unlike the ppageno of hOCR. The
    // gap left by the failed page stays visible.
    EXPECT_EQ(pages[0]->attr("PHYSICAL_IMG_NR"), "2");
    EXPECT_EQ(pages[0]->attr("WIDTH"), "2480");
    EXPECT_EQ(pages[0]->attr("HEIGHT"), "3508");
    EXPECT_EQ(pages[1]->attr("PHYSICAL_IMG_NR"), "4");
    EXPECT_EQ(pages[1]->parent->name, "Layout");
    ASSERT_EQ(named(*pages[0], "PrintSpace").size(), 1u);
    EXPECT_EQ(named(*pages[0], "TextBlock").size(), 2u);

    struct Expected {
        // ALTO has position and size in place of corners, and a confidence from 0 to 1 with two
        // decimals: 88 becomes 0.88 and 100 becomes 1.00.
        const char *content, *hpos, *vpos, *width, *height, *wc;
    } expected[] = {
        {"Smith&Sons", "100", "100", "200", "30", "0.96"}, {"<b>", "320", "100", "150", "30", "0.80"},
        {"\"quoted\"", "490", "100", "260", "30", "0.71"}, {"Größe", "100", "150", "230", "30", "0.88"},
        {"naïve’s", "350", "150", "250", "30", "1.00"},    {"a>b", "100", "400", "300", "30", "0.00"},
        {"second", "50", "60", "180", "30", "0.93"},       {"page", "250", "60", "200", "30", "0.91"},
    };
    const auto strings = named(top, "String");
    ASSERT_EQ(strings.size(), std::size(expected));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SCOPED_TRACE(expected[i].content);
        const Element &s = *strings[i];
        EXPECT_EQ(s.attr("CONTENT").toStdString(), expected[i].content);
        EXPECT_EQ(s.attr("HPOS"), expected[i].hpos);
        EXPECT_EQ(s.attr("VPOS"), expected[i].vpos);
        EXPECT_EQ(s.attr("WIDTH"), expected[i].width);
        EXPECT_EQ(s.attr("HEIGHT"), expected[i].height);
        EXPECT_EQ(s.attr("WC"), expected[i].wc);
        EXPECT_EQ(s.parent->name, "TextLine");
        EXPECT_EQ(s.parent->parent->name, "TextBlock");
    }
    // An SP between each two strings of a line, in the gap between them.
    const auto lines = named(top, "TextLine");
    // Three lines on page 2 and one on page 4.
    ASSERT_EQ(lines.size(), 4u);
    // Each line is put down as a short string, S for a word and SP(left+width) for a space, so
    // order, number and place of the spaces are checked in one comparison.
    QStringList shape;
    for (const Element *line : lines) {
        QString s;
        for (const auto &c : line->children)
            s += c->name == "SP" ? QStringLiteral(" SP(%1+%2)").arg(c->attr("HPOS"), c->attr("WIDTH"))
                                 : QStringLiteral(" S");
        shape << s.trimmed();
    }
    // The first word ends at 100 + 200 = 300 and the next starts at 320, hence SP(300+20). A line
    // of one word has no space, and none follows the last word of a line.
    EXPECT_EQ(shape, (QStringList{"S SP(300+20) S SP(470+20) S", "S SP(330+20) S", "S", "S SP(230+20) S"}));
    std::set<QString> ids;
    // Not every element needs an ID, but those given must differ across the whole file, whatever
    // the kind of element.
    for (const Element *e : all)
        if (e->attributes.hasAttribute(QLatin1String("ID"))) {
            EXPECT_TRUE(ids.insert(e->attr("ID")).second) << "two elements have the ID " << e->attr("ID").toStdString();
        }
}

TEST(TextFormats, MarkupCarriesOnlyWhatXmlCan)
{
    struct Case {
        // The expected strings spell U+FFFD as its three UTF-8 bytes, EF BF BD. One replacement
        // stands for each bad byte, so the three-byte surrogate gives three of them.
        const char *in, *out;
    } cases[] = {
        {"a&b<c>d\"e'f", "a&amp;b&lt;c&gt;d&quot;e&apos;f"},
        {"Größe €𝄞", "Größe €𝄞"},
        // A broken sequence and a control character become U+FFFD; so does
        // each byte of a UTF-16 surrogate or an overlong form.
        {"ab\xC3", "ab\xEF\xBF\xBD"},
        {"x\x01y", "x\xEF\xBF\xBDy"},
        {"\xED\xA0\x80!", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD!"},
        {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(text::xmlEscaped(c.in), c.out);
    }
    // A recognised word with such bytes still makes a file others can read.
    text::PageText p;
    p.width = p.height = 100;
    // FF does not occur in UTF-8, and the control character 02 is not allowed in XML 1.0 even as a
    // character reference, so neither can be written as it is.
    p.blocks.push_back(text::Block{{0, 0, 50, 10}, {text::Line{{0, 0, 50, 10}, {word(0, 0, 50, "b\xFF\x02", 50)}}}});
    // Only these two formats are XML; plain text and TSV cannot be put to these parsers.
    for (const text::TextFormat f : {text::TextFormat::Hocr, text::TextFormat::Alto}) {
        const std::string xml = text::textFile(f, {{1, &p}}, kSource);
        expectXmllintAccepts(xml, "damaged word");
        // The tree is not needed: parseXml itself fails the test when the reader meets an error.
        parseXml(xml);
    }
}

TEST(TextFormats, FormatsByName)
{
    EXPECT_EQ(text::textFormatNamed("txt"), text::TextFormat::Plain);
    EXPECT_EQ(text::textFormatNamed("tsv"), text::TextFormat::Tsv);
    EXPECT_EQ(text::textFormatNamed("hocr"), text::TextFormat::Hocr);
    EXPECT_EQ(text::textFormatNamed("alto"), text::TextFormat::Alto);
    // Names are matched in lower case only. An unknown name gives no value, not a default format,
    // so the caller has to deal with it.
    EXPECT_EQ(text::textFormatNamed("HOCR"), std::nullopt);
    EXPECT_EQ(text::textFormatNamed("pdf"), std::nullopt);
}

} // namespace

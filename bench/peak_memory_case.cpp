/*
 * Makes two large test pictures, has the page tool open and render each in processes of their own,
 * and sets the highest resident memory seen against the size of the decoded pixels. The two
 * writers go through libpng and libjpeg one row at a time, so making a picture never needs the
 * whole page in memory here. The measuring itself is left to the caller's function, which gets a
 * command line and gives back megabytes or nothing. Failures go to stderr and cost only the
 * figures they touch.
 */
#include "peak_memory_case.h"

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <stdexcept>
#include <vector>

namespace bench {
namespace {

// Rows of a few bands, so the files compress to little and are made fast.
std::uint8_t shade(int x, int y)
{
    // The mask wraps the sum into a byte: x = 3600, y = 0 is band 7, 7 * 37 = 259, stored as 3.
    return std::uint8_t(((x / 512) * 37 + (y / 512) * 59) & 255);
}

void writeGreyPng(const std::string &path, int w, int h)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, so a failure in the calls below also
    // ends in this branch, which frees the structs, closes the file and throws.
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        std::fclose(f);
        throw std::runtime_error("cannot write " + path);
    }
    png_init_io(png, f);
    png_set_compression_level(png, 1);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(w));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x)
            row[std::size_t(x)] = shade(x, y);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
}

void writeRgbJpeg(const std::string &path, int w, int h)
{
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f)
        throw std::runtime_error("cannot write " + path);
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager has to be set before jpeg_create_compress, which may already report
    // through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    jpeg_stdio_dest(&c, f);
    c.image_width = JDIMENSION(w);
    c.image_height = JDIMENSION(h);
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; the quality comes after, as the
    // defaults would overwrite it.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 75, TRUE);
    jpeg_start_compress(&c, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(w) * 3);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t v = shade(x, y);
            row[std::size_t(x) * 3] = v;
            row[std::size_t(x) * 3 + 1] = std::uint8_t(255 - v);
            row[std::size_t(x) * 3 + 2] = std::uint8_t(v / 2);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::fclose(f);
}

// The bytes of a page as the engine holds it: rows padded to 32-bit words,
// RGB in one 32-bit word a pixel.
double pixelMb(int w, int h, int bitsPerPixel)
{
    // Adding 31 before the division rounds a row up to whole words: 10001 grey pixels are 80008
    // bits, 2501 words, 10004 bytes. Both test pages come to 400,000,000 bytes, about 381.5 MB.
    // The 64-bit type keeps larger pages from overflowing.
    const std::int64_t bytes = (std::int64_t(w) * bitsPerPixel + 31) / 32 * 4 * h;
    return double(bytes) / (1024.0 * 1024.0);
}

} // namespace

std::vector<PeakMemoryRatio> peakMemoryRatios(const std::string &directory, const std::string &pageTool,
                                              const PeakRss &peakRssMb)
{
    // The last number is the bits a pixel takes in the engine's memory, not in the file, hence 32
    // for the RGB JPEG.
    struct Made {
        const char *name, *renderName;
        std::string file;
        void (*write)(const std::string &, int, int);
        int w, h, bits;
    } cases[] = {
        {"ratio_peak_to_pixels_png_grey", "ratio_peak_to_pixels_render_png_grey", directory + "/grey-20000.png",
         writeGreyPng, 20000, 20000, 8},
        {"ratio_peak_to_pixels_jpeg_rgb", "ratio_peak_to_pixels_render_jpeg_rgb", directory + "/rgb-10000.jpg",
         writeRgbJpeg, 10000, 10000, 32},
    };
    // Opening the page, and rendering it at full size to a PNG: the picture
    // is written band by band, so rendering needs little more than opening.
    const std::string rendered = directory + "/peak-rendered.png";
    std::vector<PeakMemoryRatio> out;
    for (const Made &m : cases) {
        try {
            m.write(m.file, m.w, m.h);
        } catch (const std::exception &e) {
            std::fprintf(stderr, "lumeno-bench: %s: %s\n", m.name, e.what());
            continue;
        }
        for (const bool render : {false, true}) {
            const char *name = render ? m.renderName : m.name;
            const std::vector<std::string> command =
                render ? std::vector<std::string>{pageTool, "render", m.file, rendered}
                       : std::vector<std::string>{pageTool, "info", m.file};
            // The highest of three runs, each a fresh process.
            std::optional<double> peak;
            for (int i = 0; i < 3; ++i) {
                const std::optional<double> one = peakRssMb(command);
                // One failed run discards the peaks of the earlier ones, so a figure always rests
                // on three good runs.
                if (!one) {
                    peak.reset();
                    break;
                }
                peak = std::max(peak.value_or(0.0), *one);
            }
            if (!peak) {
                std::fprintf(stderr, "lumeno-bench: %s: %s %s failed\n", name, pageTool.c_str(), command[1].c_str());
                // Goes on to the next command, not the next file: rendering is still tried when
                // opening failed.
                continue;
            }
            const double pixels = pixelMb(m.w, m.h, m.bits);
            // The allowance comes off before the division: a peak of 445.5 MB over 381.5 MB of
            // pixels gives 1.0. A peak below the allowance gives a negative ratio.
            out.push_back({name, (*peak - kPeakAllowanceMb) / pixels, *peak, pixels});
        }
        std::remove(m.file.c_str());
        std::remove(rendered.c_str());
    }
    return out;
}

} // namespace bench

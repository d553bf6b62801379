// The web page's decisions without a browser: what it makes of bitmaps, tables and pictures the
// browser decoded, for every fitting, target, turn, mirror and dither, the working copy it wants,
// every message, the name rules, and when a table is offered.
#include "page/page.h"
#include "page/settings.h"

#include "bmp_builder.h"
#include "same_bytes.h"

#include "conversion/conversion.h"
#include "framing/fit.h"
#include "messages/conversion_texts.h"
#include "messages/preview_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace page {
namespace {

using conversion::Packing;
using framing::Scaling;
using framing::Size;
using framing::Turn;
using testing_support::encode_bmp;
using testing_support::expected_table;
using testing_support::Picture;
using testing_support::same_bytes;
using testing_support::test_pattern;

File file_of(const std::string& name, const std::string& bytes)
{
    std::istringstream in(bytes);
    return read_file(in, name);
}

// A picture as the browser decodes one: red, green, blue, alpha, top row first.
struct Decoded {
    Size size;
    std::vector<std::uint8_t> rgba;
};

Decoded decoded_of(const Picture& picture)
{
    Decoded decoded{{picture.width, picture.height}, {}};
    for (const testing_support::Bgr& pixel : picture.pixels) {
        decoded.rgba.insert(decoded.rgba.end(), {pixel.red, pixel.green, pixel.blue, 255});
    }
    return decoded;
}

// The copy the browser makes of its decoding: the decoding itself, or brought down by the copy's
// scaling (here by the core's own fitting, stretched, in the browser's place).
std::vector<std::uint8_t> browser_copy(const Decoded& decoded, const Copy& copy)
{
    if (copy.size == decoded.size) {
        return decoded.rgba;
    }
    std::vector<int> p(static_cast<std::size_t>(3 * copy.size.width * copy.size.height));
    EXPECT_TRUE(framing::fit({decoded.size, decoded.rgba}, {}, {copy.size, framing::Fitting::Stretch, copy.scaling, {}}, p));
    std::vector<std::uint8_t> rgba;
    for (std::size_t at = 0; at < p.size(); at += 3) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(p[at + 2]), static_cast<std::uint8_t>(p[at + 1]),
                                 static_cast<std::uint8_t>(p[at]), 255});
    }
    return rgba;
}

// The steps of the page's worker: the copy handed over unless the decoding holds it, then make.
// Without a decoding, the browser could not read the file.
Result make_as_the_worker(const File& file, Decoding& held, const std::optional<Decoded>& decoded,
                          const Settings& settings)
{
    if (file.kind == Kind::Picture) {
        if (!decoded) {
            held.hold({}, {});
        } else if (const Copy copy = wanted_copy(settings, decoded->size); !held.holds(decoded->size, copy)) {
            if (copy.size.width == 0) {
                held.hold(decoded->size, {});  // there is nothing to hand over
                return make(file, held, settings);
            }
            const std::vector<std::uint8_t> pixels = browser_copy(*decoded, copy);
            const std::span<std::uint8_t> room = held.hold(decoded->size, copy);
            EXPECT_EQ(room.size(), pixels.size());
            std::copy(pixels.begin(), pixels.end(), room.begin());
        }
    }
    return make(file, held, settings);
}

Result make_once(const File& file, const std::optional<Decoded>& decoded, const Settings& settings = {})
{
    Decoding held;
    return make_as_the_worker(file, held, decoded, settings);
}

Settings with_fit(Fit fit, Settings settings = {})
{
    settings.fit = fit;
    return settings;
}

Picture turned(const Picture& picture, int quarters, bool mirrored = false)
{
    Picture out = picture;
    for (int k = 0; k < quarters; ++k) {
        Picture next{out.height, out.width, {}};
        for (int y = 0; y < next.height; ++y) {
            for (int x = 0; x < next.width; ++x) {
                next.pixels.push_back(out.pixels[static_cast<std::size_t>((out.height - 1 - x) * out.width + y)]);
            }
        }
        out = next;
    }
    if (mirrored) {
        for (int y = 0; y < out.height; ++y) {
            const auto row = out.pixels.begin() + y * out.width;
            std::reverse(row, row + out.width);
        }
    }
    return out;
}

// The table bmp2s65's own conversion writes for a file, and what s65vorschau makes of it.
struct Bmp2s65 {
    std::string table;
    std::string report;
    std::string said;  // the report and the closing line
    std::string preview;
};

Bmp2s65 bmp2s65(const std::string& file)
{
    const auto stores = std::make_unique<stores::Stores>();
    std::istringstream in(file);
    std::ostringstream table;
    const bitmap::BitmapRead read = conversion::convert(in, table, *stores);
    const std::string report = messages::report(read);
    Bmp2s65 run{table.str(), report, report + "\n" + messages::closing_line(read.reading) + "\n", {}};
    std::istringstream back(run.table);
    std::ostringstream preview;
    conversion::preview(back, preview, *stores);
    run.preview = preview.str();
    return run;
}

// The words of a table as bmp2s65 writes it, top row first.
std::vector<int> words_of(const std::string& table)
{
    std::vector<int> words;
    for (std::size_t at = table.find("0x"); at != std::string::npos; at = table.find("0x", at + 10)) {
        const auto byte = [&](std::size_t from) { return std::stoi(table.substr(from, 2), nullptr, 16); };
        words.push_back(byte(at + 2) << 8 | byte(at + 8));
    }
    return words;
}

void expect_no_table(const Result& result, const std::string& status)
{
    EXPECT_FALSE(result.made);
    EXPECT_TRUE(result.alarm);
    EXPECT_EQ(result.status, status);
    EXPECT_EQ(result.table, "");
    EXPECT_EQ(result.preview, "");
    EXPECT_FALSE(result.offer.table);
    EXPECT_FALSE(result.offer.copy);
    EXPECT_FALSE(result.offer.preview);
}

// A table offered, with what s65vorschau makes of it as the display's picture and bitmap.
void expect_offered(const Result& result, const std::string& status, const std::string& table)
{
    EXPECT_TRUE(result.made);
    EXPECT_FALSE(result.alarm);
    EXPECT_EQ(result.status, status);
    EXPECT_TRUE(same_bytes(result.table, table));
    EXPECT_TRUE(result.offer.table);
    EXPECT_TRUE(result.offer.copy);
    EXPECT_EQ(result.offer.tableName, "S65.h");
    EXPECT_EQ(result.offer.previewName, "S65.vorschau.bmp");
    const auto stores = std::make_unique<stores::Stores>();
    std::istringstream back(table);
    std::ostringstream preview;
    const display::TableRead shown = conversion::preview(back, preview, *stores);
    EXPECT_TRUE(same_bytes(result.preview, preview.str()));
    EXPECT_EQ(result.offer.preview, !preview.str().empty());
    EXPECT_EQ(result.size, (Size{shown.picture.xPixel, shown.picture.yPixel}));
    // The display's picture: the bitmap's rows, bottom row first after 54 bytes, top row first.
    const auto [width, height] = result.size;
    ASSERT_EQ(result.display.size(), static_cast<std::size_t>(4 * width * height));
    const auto row = static_cast<std::size_t>((3 * width + 3) / 4 * 4);
    for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
            const std::size_t at = 54 + static_cast<std::size_t>(height - 1 - y) * row + static_cast<std::size_t>(3 * x);
            const std::size_t pixel = 4 * static_cast<std::size_t>(y * width + x);
            ASSERT_EQ(result.display[pixel], static_cast<std::uint8_t>(result.preview[at + 2])) << x << ", " << y;
            ASSERT_EQ(result.display[pixel + 3], 255);
        }
    }
}

TEST(PageBitmap, ConvertedAsBmp2s65WithItsReports)
{
    const Picture display = test_pattern(176, 132);
    struct Case {
        const char* name;
        std::string file;
        const char* closing;
    };
    std::vector<Case> cases;
    for (int width = 1; width <= 5; ++width) {
        cases.push_back({"breite.bmp", encode_bmp(test_pattern(width, 3)), "fertig "});
    }
    cases.push_back({"display.bmp", encode_bmp(display), "fertig "});
    cases.push_back({"oben.bmp", encode_bmp(display, {.topDown = true}), "fertig "});
    cases.push_back({"versatz.bmp", encode_bmp(display, {.dataOffset = 138}), "fertig "});
    cases.push_back({"kurz.bmp", encode_bmp(display).substr(0, 40000),
                     "!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!"});
    cases.push_back({"profil.bmp", encode_bmp(display, {.sizeFieldExtra = 7, .trailer = "profile"}), "fertig "});
    cases.push_back({"voll.bmp", encode_bmp(test_pattern(220, 176)), "fertig "});
    cases.push_back({"leer.bmp", encode_bmp(Picture{0, 4, {}}), "fertig "});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = file_of(c.name, c.file);
        ASSERT_EQ(file.kind, Kind::Bitmap);
        const Bmp2s65 tool = bmp2s65(c.file);
        ASSERT_NE(tool.said.find(c.closing), std::string::npos);
        const Result result = make_once(file, std::nullopt);
        expect_offered(result, std::string(c.name) + ": wie bmp2s65\n" + tool.said, tool.table);
        EXPECT_EQ(result.source, file.pixels);
        EXPECT_EQ(tool.said.find("Decodierungsfehler!!") != std::string::npos, c.name == std::string("profil.bmp"));
    }
}

TEST(PageBitmap, RefusedBitmapsAreTheBrowsersWithTheReasonInWords)
{
    const Picture large = test_pattern(352, 264);
    std::string truncatedHeader = encode_bmp(test_pattern(2, 2)).substr(0, 30);
    std::string alpha = encode_bmp(test_pattern(176, 132));
    alpha[28] = 32;
    struct Case {
        const char* name;
        std::string file;
        const char* reason;
    };
    const Case cases[] = {
        {"gross.bmp", encode_bmp(large), "mehr als 38720 Pixel"},
        {"alpha.bmp", alpha, "keine unkomprimierte 24-Bit-Bitmap"},
        {"kopf.bmp", truncatedHeader, "kein vollständiger Bitmap-Kopf"},
        {"bild.png", "\x89PNG\r\n\x1a\n", "keine BMP-Datei"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const File file = file_of(c.name, c.file);
        ASSERT_EQ(file.kind, Kind::Picture);
        const Result result = make_once(file, decoded_of(large));
        EXPECT_EQ(result.status, std::string(c.name) + ": bmp2s65 nimmt diese Datei nicht (" + c.reason +
                                     "); der Browser hat sie gelesen, 352 x 264 Pixel.\n"
                                     "Automatisch: Zuschneiden auf 176 x 132, flächig\nDithering: aus\n");
        EXPECT_TRUE(result.made);
        EXPECT_FALSE(result.alarm);
    }
    // Twice the display each way: covering it halves the picture, each pixel the mean of four.
    Picture halved{176, 132, {}};
    for (int y = 0; y < 264; y += 2) {
        for (int x = 0; x < 352; x += 2) {
            const auto mean = [&](std::uint8_t testing_support::Bgr::*channel) {
                int sum = 0;
                for (const int at : {y * 352 + x, y * 352 + x + 1, (y + 1) * 352 + x, (y + 1) * 352 + x + 1}) {
                    sum += large.pixels[static_cast<std::size_t>(at)].*channel;
                }
                return static_cast<std::uint8_t>((sum + 2) / 4);
            };
            halved.pixels.push_back({mean(&testing_support::Bgr::blue), mean(&testing_support::Bgr::green),
                                     mean(&testing_support::Bgr::red)});
        }
    }
    EXPECT_TRUE(same_bytes(make_once(file_of("gross.bmp", encode_bmp(large)), decoded_of(large)).table,
                           expected_table(halved)));
}

TEST(PageBitmap, TurnMirrorAndDitherTakeItsOwnPixelsAtItsOwnSize)
{
    const Picture picture = test_pattern(30, 20);
    const File file = file_of("klein.bmp", encode_bmp(picture));
    Settings turnedSettings;
    turnedSettings.orientation = {Turn::Quarter, false};
    const std::string read = "klein.bmp: 24-Bit-Bitmap, ihre Pixel wie von bmp2s65 gelesen\nX-Pixel: 30 Y-Pixel: 20\n"
                             "Modi: 2\nAutomatisch: Originalgröße, da gedreht, gespiegelt oder gedithert; Zielgröße "
                             "und Skalierung gelten hier nicht\n";
    const Result turnedResult = make_once(file, std::nullopt, turnedSettings);
    expect_offered(turnedResult, read + "Originalgröße 20 x 30\nGedreht um 90° im Uhrzeigersinn\nDithering: aus\n",
                   expected_table(turned(picture, 1)));
    // Target size and scaling do not apply to it in Auto.
    Settings other = turnedSettings;
    other.target = {100, 132};
    other.scaling = Scaling::Nearest;
    EXPECT_EQ(make_once(file, std::nullopt, other).table, turnedResult.table);

    Settings mirrored;
    mirrored.orientation = {Turn::None, true};
    expect_offered(make_once(file, std::nullopt, mirrored), read + "Originalgröße 30 x 20\nGespiegelt\nDithering: aus\n",
                   expected_table(turned(picture, 0, true)));

    // A bitmap stored top-down dithers as its bottom-up copy does, and unlike the plain packing.
    const File topDown = file_of("oben.bmp", encode_bmp(picture, {.topDown = true}));
    for (const Packing packing : {Packing::ErrorDiffusion, Packing::Ordered}) {
        SCOPED_TRACE(static_cast<int>(packing));
        Settings dithered;
        dithered.packing = packing;
        const Result bottomUp = make_once(file, std::nullopt, dithered);
        EXPECT_EQ(bottomUp.table, make_once(topDown, std::nullopt, dithered).table);
        EXPECT_NE(bottomUp.table, expected_table(picture));
        EXPECT_NE(bottomUp.status.find(packing == Packing::Ordered ? "Dithering: geordnet (8 x 8 Bayer)\n"
                                                                    : "Dithering: Fehlerverteilung\n"),
                  std::string::npos);
    }

    // The other fittings fit its pixels to the target; Originalgröße gives bmp2s65's own table.
    const Result cover = make_once(file, std::nullopt, with_fit(Fit::Cover));
    EXPECT_EQ(cover.status, "klein.bmp: 24-Bit-Bitmap, ihre Pixel wie von bmp2s65 gelesen\nX-Pixel: 30 Y-Pixel: 20\n"
                            "Modi: 2\nZuschneiden auf 176 x 132, flächig\nDithering: aus\n");
    EXPECT_EQ(cover.size, kDisplay);
    EXPECT_EQ(make_once(file, std::nullopt, with_fit(Fit::Original)).table, expected_table(picture));

    // Cut short, it keeps its warning and its table.
    Settings half;
    half.orientation = {Turn::Half, false};
    const Result cut = make_once(file_of("kurz.bmp", encode_bmp(picture).substr(0, 1000)), std::nullopt, half);
    EXPECT_NE(cut.status.find("Modi: 2\n!! Datei zu kurz: fehlende Pixel als 0x00 geschrieben !!\nAutomatisch: "),
              std::string::npos);
    EXPECT_TRUE(cut.made);
    EXPECT_FALSE(cut.alarm);

    // Without pixels it converts only as bmp2s65 does.
    const std::string empty = encode_bmp(Picture{0, 4, {}});
    expect_no_table(make_once(file_of("leer.bmp", empty), std::nullopt, turnedSettings),
                    "leer.bmp: 24-Bit-Bitmap, ihre Pixel wie von bmp2s65 gelesen\n" + bmp2s65(empty).report +
                        "!! Ein Bild ohne Pixel lässt sich nur wie von bmp2s65 umwandeln !!\n");
}

// A picture only the browser reads: what each setting says it did.
TEST(PageFits, EachSettingSaysWhatWasDone)
{
    const Picture sprite = test_pattern(16, 8);
    const File file = file_of("sprite.png", "\x89PNG");
    const std::string read = "sprite.png: bmp2s65 nimmt diese Datei nicht (keine BMP-Datei); der Browser hat sie "
                             "gelesen, 16 x 8 Pixel.\n";
    struct Case {
        Fit fit;
        Scaling scaling;
        framing::Orientation orientation;
        Packing packing;
        const char* done;
    };
    const Case cases[] = {
        {Fit::Auto, Scaling::Area, {}, Packing::Plain, "Automatisch: Zuschneiden auf 176 x 132, flächig\nDithering: aus\n"},
        {Fit::Cover, Scaling::Area, {}, Packing::Plain, "Zuschneiden auf 176 x 132, flächig\nDithering: aus\n"},
        {Fit::Contain, Scaling::Nearest, {}, Packing::Plain,
         "Einpassen auf 176 x 132, pixelweise (je Pixel das nächste)\nDithering: aus\n"},
        {Fit::Stretch, Scaling::Area, {}, Packing::ErrorDiffusion,
         "Verzerren auf 176 x 132, flächig\nDithering: Fehlerverteilung\n"},
        {Fit::Original, Scaling::Area, {}, Packing::Ordered, "Originalgröße 16 x 8\nDithering: geordnet (8 x 8 Bayer)\n"},
        {Fit::Original, Scaling::Area, {Turn::ThreeQuarters, false}, Packing::Plain,
         "Originalgröße 8 x 16\nGedreht um 270° im Uhrzeigersinn\nDithering: aus\n"},
        {Fit::Cover, Scaling::Area, {Turn::Quarter, true}, Packing::Plain,
         "Zuschneiden auf 176 x 132, flächig\nGedreht um 90° im Uhrzeigersinn, dann gespiegelt\nDithering: aus\n"},
        {Fit::Original, Scaling::Area, {Turn::Half, false}, Packing::Plain,
         "Originalgröße 16 x 8\nGedreht um 180° im Uhrzeigersinn\nDithering: aus\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.done);
        Settings settings;
        settings.fit = c.fit;
        settings.scaling = c.scaling;
        settings.orientation = c.orientation;
        settings.packing = c.packing;
        const Result result = make_once(file, decoded_of(sprite), settings);
        EXPECT_EQ(result.status, read + c.done);
        EXPECT_TRUE(result.made);
    }
    // Auto cuts a picture the browser reads as Cover does; Originalgröße keeps it as it is.
    EXPECT_EQ(make_once(file, decoded_of(sprite)).table, make_once(file, decoded_of(sprite), with_fit(Fit::Cover)).table);
    Settings original = with_fit(Fit::Original);
    EXPECT_EQ(make_once(file, decoded_of(sprite), original).table, expected_table(sprite));
    for (const int quarters : {1, 2, 3}) {
        for (const bool mirror : {false, true}) {
            original.orientation = {static_cast<Turn>(quarters), mirror};
            EXPECT_EQ(make_once(file, decoded_of(sprite), original).table, expected_table(turned(sprite, quarters, mirror)));
        }
    }
}

TEST(PageFits, OriginalSizeUpToTheStoresCapacity)
{
    const File file = file_of("bild.png", "\x89PNG");
    struct Case {
        Size decoded;
        Turn turn;
        const char* refusal;  // nothing when the table is made
    };
    const Case cases[] = {
        {{176, 220}, Turn::None, nullptr},
        {{220, 176}, Turn::Quarter, nullptr},
        {{38720, 1}, Turn::None, nullptr},
        {{3, 12907}, Turn::None, "!! Originalgröße 3 x 12907 hat 38721 Pixel: höchstens 38720 !!\n"},
        {{12907, 3}, Turn::ThreeQuarters, "!! Originalgröße 3 x 12907 hat 38721 Pixel: höchstens 38720 !!\n"},
        {{300, 200}, Turn::Quarter, "!! Originalgröße 200 x 300 hat 60000 Pixel: höchstens 38720 !!\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.decoded.width << " x " << c.decoded.height);
        Settings settings = with_fit(Fit::Original);
        settings.orientation.turn = c.turn;
        const Copy copy = wanted_copy(settings, c.decoded);
        const Picture picture = test_pattern(static_cast<int>(c.decoded.width), static_cast<int>(c.decoded.height));
        const Result result = make_once(file, decoded_of(picture), settings);
        const std::string read = "bild.png: bmp2s65 nimmt diese Datei nicht (keine BMP-Datei); der Browser hat sie "
                                 "gelesen, " + std::to_string(c.decoded.width) + " x " +
                                 std::to_string(c.decoded.height) + " Pixel.\n";
        if (c.refusal) {
            EXPECT_EQ(copy, Copy{}) << "a copy it cannot use";
            expect_no_table(result, read + c.refusal);
        } else {
            EXPECT_EQ(copy, Copy{c.decoded});
            const Size turned = framing::turned(c.decoded, c.turn);
            EXPECT_EQ(result.size, turned);
            EXPECT_TRUE(result.made);
        }
    }
}

TEST(PageFits, TargetsOfAnySizeUpToTheStoresCapacity)
{
    const File file = file_of("rand.png", "\x89PNG");
    const Decoded picture = decoded_of(test_pattern(400, 200));
    const std::string read = "rand.png: bmp2s65 nimmt diese Datei nicht (keine BMP-Datei); der Browser hat sie gelesen, "
                             "400 x 200 Pixel.\n";
    for (const Size target : {Size{100, 80}, Size{1, 1}, Size{220, 176}, Size{176, 220}, Size{38720, 1}}) {
        SCOPED_TRACE(testing::Message() << target.width << " x " << target.height);
        Settings settings;
        settings.target = target;
        const Result result = make_once(file, picture, settings);
        EXPECT_EQ(result.size, target);
        EXPECT_NE(result.status.find("Zuschneiden auf " + std::to_string(target.width) + " x " +
                                     std::to_string(target.height) + ", flächig"),
                  std::string::npos);
    }
    struct Case {
        const char* width;
        const char* height;
        const char* refusal;
    };
    const Case faults[] = {
        {"300", "200", "!! Zielgröße 300 x 200 hat 60000 Pixel: höchstens 38720 !!\n"},
        {"221", "176", "!! Zielgröße 221 x 176 hat 38896 Pixel: höchstens 38720 !!\n"},
        {"", "132", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
        {"0", "132", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
        {"12.5", "132", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
        {"176", "-1", "!! Breite und Höhe: ganze Zahlen ab 1 !!\n"},
    };
    for (const Case& c : faults) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        const Settings settings = settings_of(std::string("breite=") + c.width + "&hoehe=" + c.height);
        EXPECT_EQ(wanted_copy(settings, picture.size), Copy{});
        expect_no_table(make_once(file, picture, settings), read + c.refusal);
    }
}

TEST(PageFits, WorkingCopyDependsOnTheDecodingTheTargetTheTurnAndTheScaling)
{
    const Size photo = {4000, 3000};
    EXPECT_EQ(wanted_copy({}, photo), (Copy{{528, 396}, Scaling::Area}));
    Settings settings;
    for (const Fit fit : {Fit::Cover, Fit::Contain, Fit::Stretch}) {
        settings.fit = fit;
        settings.packing = Packing::Ordered;
        settings.background = {1, 2, 3};
        EXPECT_EQ(wanted_copy(settings, photo), (Copy{{528, 396}, Scaling::Area})) << static_cast<int>(fit);
    }
    settings.scaling = Scaling::Nearest;
    EXPECT_EQ(wanted_copy(settings, photo), (Copy{{528, 396}, Scaling::Nearest}));
    settings.orientation.turn = Turn::Quarter;
    EXPECT_EQ(wanted_copy(settings, photo), (Copy{{704, 528}, Scaling::Nearest}));
    // A picture no larger than its copy is taken as it is, whatever the scaling.
    EXPECT_EQ(wanted_copy(settings, {300, 200}), (Copy{{300, 200}, Scaling::Area}));
    settings.target = {16, 16};
    EXPECT_EQ(wanted_copy(settings, photo), (Copy{{64, 48}, Scaling::Nearest}));
    EXPECT_EQ(wanted_copy(settings, {}), Copy{});
}

TEST(PageFits, ScalingToTheNearestPixelGetsACopyOfItsOwn)
{
    // A large picture of six colours in blocks: a copy brought down by area blends them, one to
    // the nearest pixel keeps them. Changing the scaling must hand over a copy anew.
    const std::vector<testing_support::Bgr> colours = {{0, 0, 255}, {0, 255, 0}, {255, 0, 0},
                                                       {0, 255, 255}, {255, 255, 255}, {255, 128, 0}};
    Picture big{800, 600, {}};
    for (int y = 0; y < big.height; ++y) {
        for (int x = 0; x < big.width; ++x) {
            big.pixels.push_back(colours[static_cast<std::size_t>((x / 7 + y / 5) % 6)]);
        }
    }
    std::set<int> words;
    for (const testing_support::Bgr& c : colours) {
        words.insert((c.red >> 3) << 11 | (c.green >> 2) << 5 | c.blue >> 3);
    }
    const File file = file_of("gross.png", "\x89PNG");
    Decoding held;
    Settings settings = with_fit(Fit::Stretch);
    const Result blended = make_as_the_worker(file, held, decoded_of(big), settings);
    EXPECT_NE(blended.status.find("800 x 600 Pixel, und auf 528 x 396 verkleinert.\n"), std::string::npos);
    const std::vector<int> blendedWords = words_of(blended.table);
    const std::set<int> blendedColours(blendedWords.begin(), blendedWords.end());
    EXPECT_FALSE(std::includes(words.begin(), words.end(), blendedColours.begin(), blendedColours.end()));
    settings.scaling = Scaling::Nearest;
    for (const Fit fit : {Fit::Stretch, Fit::Cover, Fit::Contain}) {
        SCOPED_TRACE(static_cast<int>(fit));
        settings.fit = fit;
        const Result kept = make_as_the_worker(file, held, decoded_of(big), settings);
        EXPECT_NE(kept.status.find("und auf 528 x 396 verkleinert"), std::string::npos);
        std::set<int> found;
        for (const int word : words_of(kept.table)) {
            found.insert(word);
        }
        found.erase(0);  // the background of Contain
        EXPECT_TRUE(std::includes(words.begin(), words.end(), found.begin(), found.end())) << "new colours";
    }
}

TEST(PageFits, SameFileAndSettingsGiveTheSameResultWhateverCameBefore)
{
    const File bitmap = file_of("quer.bmp", encode_bmp(test_pattern(200, 100)));
    const File picture = file_of("quer.png", "\x89PNG");
    const Decoded decoded = decoded_of(test_pattern(600, 450));  // a working copy of 528 x 396
    for (const File* file : {&bitmap, &picture}) {
        Decoding held;
        for (const Scaling scaling : {Scaling::Nearest, Scaling::Area}) {
            for (const Fit fit : {Fit::Contain, Fit::Auto, Fit::Cover, Fit::Original, Fit::Stretch, Fit::Auto}) {
                Settings settings = with_fit(fit);
                settings.scaling = scaling;
                settings.packing = fit == Fit::Cover ? Packing::ErrorDiffusion : Packing::Plain;
                SCOPED_TRACE(testing::Message() << file->name << ", " << static_cast<int>(fit) << ", "
                                                << static_cast<int>(scaling));
                const Result again = make_as_the_worker(*file, held, decoded, settings);
                const Result fresh = make_once(*file, decoded, settings);
                EXPECT_EQ(again.status, fresh.status);
                EXPECT_EQ(again.table, fresh.table);
            }
        }
    }
}

TEST(PageFits, WhatTheBrowserCannotGive)
{
    const File text = file_of("notiz.txt", "Kein Bild, nur Text.\n");
    ASSERT_EQ(text.kind, Kind::Picture);
    expect_no_table(make_once(text, std::nullopt), "!! Der Browser kann dieses Bild nicht lesen !!\n");
    std::string alpha = encode_bmp(test_pattern(4, 4));
    alpha[28] = 32;
    expect_no_table(make_once(file_of("alpha.bmp", alpha), std::nullopt),
                    "!! Keine unkomprimierte 24-Bit-Bitmap !!\n!! Der Browser kann dieses Bild nicht lesen !!\n");
    // A copy the browser could not make, or one without room in the core's memory.
    Decoding held;
    held.hold({4000, 3000}, {});
    expect_no_table(make(text, held, {}), "notiz.txt: bmp2s65 nimmt diese Datei nicht (keine BMP-Datei); der Browser "
                                          "hat sie gelesen, 4000 x 3000 Pixel.\nAutomatisch: Zuschneiden auf 176 x "
                                          "132, flächig\n!! Zu wenig Speicher für dieses Bild !!\n");
}

TEST(PageTable, ReadAsS65vorschauReadsItWhateverTheSettings)
{
    const std::string table = expected_table(test_pattern(176, 132));
    // As an editor may leave it: LF line ends, upper-case hex digits.
    std::string tolerated;
    for (std::size_t k = 0; k < table.size(); ++k) {
        const bool digit = k >= 2 && table.compare(k - 2, 2, "0x") == 0;
        const bool second = k >= 3 && table.compare(k - 3, 2, "0x") == 0;
        if (table[k] != '\r') {
            tolerated += static_cast<char>(digit || second ? std::toupper(static_cast<unsigned char>(table[k])) : table[k]);
        }
    }
    for (const auto& [name, text] : {std::pair{"bild.h", table}, std::pair{"tabelle.txt", tolerated}}) {
        SCOPED_TRACE(name);
        const File file = file_of(name, text);
        ASSERT_EQ(file.kind, Kind::Table);
        const std::string preview = name == std::string("bild.h") ? "bild.vorschau.bmp" : "tabelle.vorschau.bmp";
        Settings settings;
        for (int change = 0; change < 4; ++change) {
            const Result result = make_once(file, std::nullopt, settings);
            EXPECT_EQ(result.status, "Tabelle " + std::string(name) + ", gelesen wie von s65vorschau:\nVorschau: " +
                                         preview + " (176 x 132 Pixel)\nDie Einstellungen zum Bild gelten nicht für "
                                         "eine Tabelle.\n");
            EXPECT_TRUE(result.made);
            EXPECT_FALSE(result.alarm);
            EXPECT_TRUE(same_bytes(result.preview, bmp2s65(encode_bmp(test_pattern(176, 132))).preview));
            EXPECT_EQ(result.display.size(), 4U * 176 * 132);
            EXPECT_TRUE(result.source.empty());
            EXPECT_EQ(result.table, "");
            EXPECT_FALSE(result.offer.table);
            EXPECT_FALSE(result.offer.copy);
            EXPECT_TRUE(result.offer.preview);
            EXPECT_EQ(result.offer.tableName, "");
            EXPECT_EQ(result.offer.previewName, preview);
            // The picture's choices and the name of a table to download change nothing.
            settings.fit = Fit::Contain;
            settings.orientation = {Turn::Quarter, true};
            settings.packing = Packing::Ordered;
            settings.target = {50, 132};
            settings.name = "a:b";
        }
    }
}

TEST(PageTable, FaultyTablesSayWhatS65vorschauSays)
{
    const std::string table = expected_table(test_pattern(4, 2));
    const std::string threeRows = expected_table(test_pattern(2, 3));
    const std::pair<const char*, std::string> cases[] = {
        {"kurz.h", table.substr(0, 60)},
        {"ziffer.h", table.substr(0, 31) + "z" + table.substr(32)},
        {"gross.h", "; Gr\xF6\xDF" "e (X*Y): 300*200\r\n.db "},
        {"zeile.h", threeRows.substr(0, threeRows.find("\r\n", 30))},
        {"lang.h", table.substr(0, table.find("  \r\n")) + ", 0x00" + table.substr(table.find("  \r\n"))},
    };
    for (const auto& [name, text] : cases) {
        SCOPED_TRACE(name);
        const File file = file_of(name, text);
        ASSERT_EQ(file.kind, Kind::Table);
        const auto stores = std::make_unique<stores::Stores>();
        std::istringstream in(text);
        std::ostringstream bitmap;
        const display::TableRead refused = conversion::preview(in, bitmap, *stores);
        ASSERT_TRUE(refused.fault);
        const Result result = make_once(file, std::nullopt);
        expect_no_table(result, "Tabelle " + std::string(name) + ", gelesen wie von s65vorschau:\n" +
                                    messages::table_refusal(name, *refused.fault) + "\n");
        EXPECT_TRUE(result.display.empty());
    }
    EXPECT_EQ(file_of("notiz.txt", "; Groesse").kind, Kind::Picture) << "no size line: no table";
}

TEST(PageNames, EveryRuleOfADownloadsName)
{
    const std::pair<const char*, const char*> good[] = {
        {"S65.h", "S65.vorschau.bmp"},
        {"logo.h", "logo.vorschau.bmp"},
        {"Bäume.h", "Bäume.vorschau.bmp"},
        {"tabelle", "tabelle.vorschau.bmp"},
        {"a.b.inc", "a.b.vorschau.bmp"},
        {"console.h", "console.vorschau.bmp"},
        {"COM10.h", "COM10.vorschau.bmp"},
        // 39 characters, the last outside the Basic Multilingual Plane.
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.h\U0001F600", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.vorschau.bmp"},
    };
    const File file = file_of("bild.bmp", encode_bmp(test_pattern(4, 2)));
    for (const auto& [name, preview] : good) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name_fault(name), "");
        Settings settings;
        settings.name = name;
        const Result result = make_once(file, std::nullopt, settings);
        EXPECT_TRUE(result.offer.table);
        EXPECT_TRUE(result.offer.preview);
        EXPECT_EQ(result.offer.tableName, name);
        EXPECT_EQ(result.offer.previewName, preview);
        EXPECT_FALSE(result.alarm);
    }
    const std::pair<std::string, const char*> bad[] = {
        {"", "Der Name der Tabelle ist leer."},
        {std::string(40, 'a'), "Der Name der Tabelle hat 40 Zeichen, höchstens 39."},
        {std::string(38, 'a') + "äö", "Der Name der Tabelle hat 40 Zeichen, höchstens 39."},
        {"a:b.h", "Das Zeichen : ist in Windows-Dateinamen verboten."},
        {"a<b", "Das Zeichen < ist in Windows-Dateinamen verboten."},
        {"a>b", "Das Zeichen > ist in Windows-Dateinamen verboten."},
        {"x\"y", "Das Zeichen \" ist in Windows-Dateinamen verboten."},
        {"a/b", "Das Zeichen / ist in Windows-Dateinamen verboten."},
        {"a\\b", "Das Zeichen \\ ist in Windows-Dateinamen verboten."},
        {"a|b", "Das Zeichen | ist in Windows-Dateinamen verboten."},
        {"a?b*", "Das Zeichen ? ist in Windows-Dateinamen verboten."},
        {"a*b", "Das Zeichen * ist in Windows-Dateinamen verboten."},
        {"tab\tle.h", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"a\x7f.h", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"a\xc2\x85.h", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"a:\x01", "Der Name der Tabelle enthält ein Steuerzeichen."},
        {"CON", "CON ist unter Windows ein Gerätename, kein Dateiname."},
        {"nul.h", "nul ist unter Windows ein Gerätename, kein Dateiname."},
        {"Com1.txt", "Com1 ist unter Windows ein Gerätename, kein Dateiname."},
        {"LPT9", "LPT9 ist unter Windows ein Gerätename, kein Dateiname."},
        {"COM\xc2\xb9", "COM\xc2\xb9 ist unter Windows ein Gerätename, kein Dateiname."},
        {"aux .h", "aux ist unter Windows ein Gerätename, kein Dateiname."},
        {"prn.a.b", "prn ist unter Windows ein Gerätename, kein Dateiname."},
        {"name.", "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden."},
        {"name ", "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden."},
        {".", "Ein Dateiname darf unter Windows nicht auf Punkt oder Leerzeichen enden."},
    };
    for (const auto& [name, fault] : bad) {
        SCOPED_TRACE(name);
        EXPECT_EQ(name_fault(name), fault);
        Settings settings;
        settings.name = name;
        const Result result = make_once(file, std::nullopt, settings);
        EXPECT_EQ(result.status.substr(0, result.status.find('\n')),
                  std::string(fault) + " Nichts zum Herunterladen, bis der Name passt.");
        EXPECT_NE(result.status.find("\nbild.bmp: wie bmp2s65\n"), std::string::npos);
        EXPECT_TRUE(result.alarm);
        EXPECT_TRUE(result.made);
        EXPECT_FALSE(result.offer.table);
        EXPECT_FALSE(result.offer.preview);
        EXPECT_TRUE(result.offer.copy) << "the copy does not need a name";
        EXPECT_EQ(result.offer.tableName, "");
    }
    // A table made from the browser's picture raises no alarm line for a bad name either.
    Settings settings;
    settings.name = "a:b";
    const Result browser = make_once(file_of("bild.png", "\x89PNG"), decoded_of(test_pattern(176, 132)), settings);
    EXPECT_EQ(browser.status.find("!!"), std::string::npos) << browser.status;
}

TEST(PageSettings, TheFormsFieldsTheirValuesAndDefaults)
{
    const Settings defaults = settings_of("");
    EXPECT_EQ(defaults.fit, Fit::Auto);
    EXPECT_EQ(defaults.target, kDisplay);
    EXPECT_EQ(defaults.scaling, Scaling::Area);
    EXPECT_EQ(defaults.orientation.turn, Turn::None);
    EXPECT_FALSE(defaults.orientation.mirrored);
    EXPECT_EQ(defaults.packing, Packing::Plain);
    EXPECT_EQ(defaults.background.red + defaults.background.green + defaults.background.blue, 0);
    EXPECT_EQ(defaults.name, "S65.h");

    const Settings all = settings_of("anpassen=einpassen&breite=100&hoehe=1e2&skalierung=pixel&drehen=270&spiegeln=true"
                                     "&dithering=geordnet&hintergrund=%23336699&name=B%C3%A4ume+1.h");
    EXPECT_EQ(all.fit, Fit::Contain);
    EXPECT_EQ(all.target, (Size{100, 100}));
    EXPECT_EQ(all.scaling, Scaling::Nearest);
    EXPECT_EQ(all.orientation.turn, Turn::ThreeQuarters);
    EXPECT_TRUE(all.orientation.mirrored);
    EXPECT_EQ(all.packing, Packing::Ordered);
    EXPECT_EQ(all.background.red, 0x33);
    EXPECT_EQ(all.background.green, 0x66);
    EXPECT_EQ(all.background.blue, 0x99);
    EXPECT_EQ(all.name, "B\xC3\xA4ume 1.h");

    // Every option of every list stands for its own value, in the order of the values.
    for (const Control& control : controls()) {
        SCOPED_TRACE(control.id);
        for (std::size_t k = 0; k < control.options.size(); ++k) {
            const Settings one = settings_of(std::string(control.id) + "=" + std::string(control.options[k].value));
            const std::size_t chosen = control.id == "anpassen"     ? static_cast<std::size_t>(one.fit)
                                       : control.id == "skalierung" ? static_cast<std::size_t>(one.scaling)
                                       : control.id == "drehen"     ? static_cast<std::size_t>(one.orientation.turn)
                                                                    : static_cast<std::size_t>(one.packing);
            EXPECT_EQ(chosen, k) << control.options[k].value;
        }
        if (!control.options.empty()) {
            EXPECT_EQ(control.value, control.options[0].value) << "the default";
        }
    }
    const Settings unknown = settings_of("anpassen=quer&dithering=&drehen=45&spiegeln=1&hintergrund=rot");
    EXPECT_EQ(unknown.fit, Fit::Auto);
    EXPECT_EQ(unknown.packing, Packing::Plain);
    EXPECT_EQ(unknown.orientation.turn, Turn::None);
    EXPECT_FALSE(unknown.orientation.mirrored);
    EXPECT_EQ(unknown.background.red, 0);

    // A side as JavaScript's Number reads the field: whole and at least 1, at most 2^30.
    const std::pair<const char*, std::int64_t> sides[] = {
        {"176", 176}, {"12.0", 12}, {"1e3", 1000}, {"1E3", 1000}, {"99999999999", 1 << 30},
        {"12.5", 0},  {"0", 0},     {"-3", 0},     {"", 0},       {"1e400", 0}, {"abc", 0}, {"3x", 0},
    };
    for (const auto& [text, side] : sides) {
        SCOPED_TRACE(text);
        EXPECT_EQ(settings_of(std::string("breite=") + text).target.width, side);
        if (side == 0) {
            EXPECT_EQ(settings_of(std::string("breite=") + text).target, Size{}) << "no target at all";
        }
    }
}

TEST(PageSettings, EachControlsElementForThePage)
{
    std::set<std::string_view> ids;
    for (const Control& control : controls()) {
        EXPECT_TRUE(ids.insert(control.id).second) << control.id;
    }
    EXPECT_EQ(ids, (std::set<std::string_view>{"anpassen", "breite", "hoehe", "skalierung", "drehen", "spiegeln",
                                               "dithering", "hintergrund", "name"}));
    EXPECT_EQ(element_of(controls()[0]),
              "<select id=\"anpassen\"><option value=\"auto\" selected>Automatisch</option><option value=\"original\">"
              "Originalgröße</option><option value=\"zuschneiden\">Zuschneiden</option><option value=\"einpassen\">"
              "Einpassen</option><option value=\"verzerren\">Verzerren</option></select>");
    EXPECT_EQ(element_of(controls()[1]),
              "<input type=\"number\" id=\"breite\" value=\"176\" min=\"1\" max=\"38720\" step=\"1\" "
              "inputmode=\"numeric\">");
    EXPECT_EQ(element_of(controls()[5]), "<input type=\"checkbox\" id=\"spiegeln\">");
    EXPECT_EQ(element_of(controls()[7]), "<input type=\"color\" id=\"hintergrund\" value=\"#000000\">");
    EXPECT_EQ(element_of(controls()[8]),
              "<input type=\"text\" id=\"name\" value=\"S65.h\" spellcheck=\"false\" autocomplete=\"off\">");
    EXPECT_EQ(element_of({"x", Input::Text, {}, "a<\"&>"}),
              "<input type=\"text\" id=\"x\" value=\"a&lt;&quot;&amp;&gt;\" spellcheck=\"false\" autocomplete=\"off\">");
}

}  // namespace
}  // namespace page

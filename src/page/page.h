// The web page's core: every decision of the page, in three steps that keep nothing between calls.
// read_file reads a file as bmp2s65 reads a bitmap and as s65vorschau reads a table, and tells who
// reads any other picture's pixels; wanted_copy names the working copy the core wants of them,
// which the caller keeps in a Decoding and fills, from the core's own decoder or from the
// browser's decoding in strips; make then gives everything the page shows and offers for the
// settings, as one Result. The page's glue creates the File, the Decoding and a decoder and passes
// them in; a page of several pictures holds one of each for every picture.
#pragma once

#include "bitmap/bitmap_reader.h"
#include "decoded/decoded.h"
#include "framing/fit.h"
#include "page/settings.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace page {

// What a file is to the page.
enum class Kind {
    Picture,  // any other: bmp2s65 does not take it, and it is no table
    Bitmap,   // a bitmap bmp2s65 converts, also one cut short
    Table,    // a display table, good or faulty, read as s65vorschau reads it
};

// What the page offers of a result, and under which names.
struct Offer {
    bool table = false;       // S65.h may be downloaded, as tableName
    bool copy = false;        // S65.h may be copied, also while its name is refused
    bool preview = false;     // the display's bitmap may be downloaded, as previewName
    std::string tableName;    // empty for a table read, which offers no S65.h
    std::string previewName;  // as s65vorschau names the picture of the table
};

// Everything the page shows and offers for a file and its settings.
struct Result {
    bool made = false;   // a table was made; for a table read, it was taken and has its picture
    bool alarm = false;  // the status tells of a fault: nothing made
    std::string status;  // the lines the page shows, each ending in a line end
    std::string nameFault;  // why the table's name is refused, shown beside the name; empty when it is taken
    std::string table;   // the bytes of S65.h; empty when none was made
    std::string preview;  // the display's picture as s65vorschau writes it; empty when none
    framing::Size size;   // of both pictures; 0 x 0 when there are none
    std::vector<std::uint8_t> source;   // red, green, blue, alpha, top row first; empty for a table read
    std::vector<std::uint8_t> display;  // the same, as the display shows the table
    Offer offer;
};

// Who reads a Picture's pixels.
enum class Reader {
    Core,     // the core, row by row: PNG, and every bitmap bmp2s65 does not convert
    Browser,  // the browser decodes it (JPEG, GIF, WebP, AVIF, ...) and hands it over in strips
    Drawing,  // an SVG, which the page draws through an image element at the size drawn_size gives
};

// What read_file found in a file, which every result of it is made from.
struct File {
    Kind kind = Kind::Picture;
    std::string name;
    std::int64_t bytes = 0;  // the file's length as far as it was read
    // What bmp2s65 found and said: for a Bitmap, and for a Picture that begins as a bitmap does.
    bool bitmapSignature = false;
    bitmap::Reading reading = bitmap::Reading::HeaderTooShort;
    std::string said;
    // A Bitmap's table as bmp2s65 writes it, and its pixels (red, green, blue, alpha, top row first).
    std::string converted;
    framing::Size size;
    std::vector<std::uint8_t> pixels;
    // What the page shows of a Table, whatever the settings.
    Result table;
    // Of a Picture: who reads it, its format as its first bytes tell it, whether the file ends
    // before its format's structure does (for the browser's formats, found before decoding), and
    // of an SVG the size its root element gives (0 x 0 for none) or the proportions of its viewBox.
    Reader reader = Reader::Browser;
    std::string format;  // the format's name as the page says it ("PNG", "JPEG", ...); empty for none known
    bool cutShort = false;
    framing::Size vector;
};

// Who reads the file's pixels: nobody for a Bitmap (bmp2s65 has read them), a Table, an empty
// file or one cut short before its format's end.
std::optional<Reader> reader_of(const File& file);

// Reads the file named `name` (UTF-8) from `source`, from its first byte: as bmp2s65 converts a
// bitmap, and when it is no bitmap, once more from the start (seekg(0)) as s65vorschau reads a
// table, and once more for a picture's format and end. Only what the codecs hold of a block at a
// time lies in memory besides what it keeps.
File read_file(std::istream& source, std::string name);

// What the core wants of a Picture's decoding of `decoded` pixels for the settings: its working
// copy in blocks of `block` pixels, 0 when it can use none ("Originalgröße" of more pixels than the
// stores hold, a target without pixels or with too many), 0 x 0 for a picture without pixels. It depends on
// the decoding and the target alone: a turn, a mirror, the scaling, the fitting (but
// "Originalgröße", which takes blocks of one pixel), the dithering and the background work on the
// same copy.
struct Copy {
    framing::Size decoded;
    std::int64_t block = 0;

    friend bool operator==(const Copy&, const Copy&) = default;
};

Copy wanted_copy(const Settings& settings, framing::Size decoded);

// The size at which the page draws an SVG for the settings: its own size for "Originalgröße"
// (0 x 0 where it has none, or more pixels than the stores hold), else its proportions with the
// shorter side kWorkingFactor times the target's longer side, within the copy's bounds; 0 x 0 for
// an SVG of no size or proportions, or a target the settings refuse.
framing::Size drawn_size(const File& file, const Settings& settings);

// The decoding of a Picture as the core holds it from one make to the next: the working copy the
// caller had made for it, and how its reading ended.
class Decoding {
public:
    // Starts the copy for `copy`, in place of what was held: a decoding of 0 x 0 or a block of 0
    // starts none (the browser could not read the file, or the settings want none). False when
    // there is no memory for it.
    bool start(const Copy& copy);

    // Adds rows of the browser's decoding from row y on: red, green, blue, alpha, whole rows.
    void add_rows(std::int64_t y, std::span<const std::uint8_t> rgba);

    // Adds the rows of the core's own decoder up to at most `pixels` pixels' worth, at least one
    // row; false once the decoder gave its last row, which notes how it ended.
    bool read(decoded::Decoder& decoder, std::int64_t pixels);

    // Whether it holds a whole reading for this copy, so that it need not be read again.
    [[nodiscard]] bool holds(const Copy& copy) const;

    [[nodiscard]] framing::Size decoded() const { return copy_.decoded; }
    [[nodiscard]] const framing::WorkingCopy* copy() const { return working_.get(); }
    [[nodiscard]] decoded::Outcome outcome() const { return outcome_; }
    [[nodiscard]] bool every_row_came() const { return everyRow_; }

private:
    Copy copy_;
    std::unique_ptr<framing::WorkingCopy> working_;
    bool read_ = false;  // the reading ended
    decoded::Outcome outcome_ = decoded::Outcome::Complete;
    bool everyRow_ = true;
};

// The core's own decoder of a Picture the core reads, reading `source` from the file's first byte
// (which must outlive it): PNG, or a bitmap.
std::unique_ptr<decoded::Decoder> decoder_of(const File& file, std::streambuf& source);

// What the page shows and offers of the file for the settings; for a Picture, of what the
// decoding holds.
Result make(const File& file, const Decoding& decoding, const Settings& settings);

}  // namespace page

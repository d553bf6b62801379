/* The yardstick of scripts/count-instructions for bmp2s65: the tool's job written as tightly as
 * plain C allows. One read of the whole bitmap; rows taken from the data offset with the padding
 * a 24-bit row has; each pixel's two entries written as two 8-byte stores from a table of the 256
 * texts ", 0xHH"; one write of the whole table, which replaces S65.h as the tool does
 * (bench/replace_file.h). It prints the same dialogue and, for a picture with pixels whose
 * header fits its rows, writes the same bytes, but checks nothing. */
#include "replace_file.h"

#include <stdio.h>
#include <string.h>

enum { MAX_PIXELS = 38720, HEADER = 54 };

static unsigned char file[HEADER + 4 * 3 * MAX_PIXELS];
/* The size line, 12 bytes a pixel, 8 a row (".db ", "  \r\n") and the 2 a last store spills. */
static char table[64 + 12 * MAX_PIXELS + 8 * MAX_PIXELS + 2];
static char entries[256][8];

int main(void)
{
    static const char hex[16] = "0123456789abcdef";
    for (int byte = 0; byte < 256; ++byte) {
        memcpy(entries[byte], ", 0x", 4);
        entries[byte][4] = hex[byte >> 4];
        entries[byte][5] = hex[byte & 15];
    }

    char name[40];
    puts("    ****************************************************************\n"
         "    *       Bitmapkonvertierung 24bit BGR zu 16bit RGB (5-6-5)     *\n"
         "    *       passend fuer Siemens X65 Display 176*132px             *\n"
         "    *                                                              *\n"
         "    *       Projektteam bmp2s65, Mikrocontrollertechnik, WS 2026   *\n"
         "    *                                                        v1.0  *\n"
         "    ****************************************************************");
    printf("\n\nQuelldatei: ");
    fflush(stdout);
    if (scanf("%39s", name) != 1) {
        return 1;
    }
    FILE* in = fopen(name, "rb");
    if (in == NULL) {
        return 1;
    }
    const size_t size = fread(file, 1, sizeof file, in);
    fclose(in);
    if (size < HEADER) {
        return 1;
    }
    const long width = file[18] | file[19] << 8;
    const long height = file[22] | file[23] << 8;
    const long offset = file[10] | file[11] << 8 | file[12] << 16 | (long)file[13] << 24;
    const long pad = (4 - width * 3 % 4) % 4;
    printf("\nZieldatei: S65.h\n\nX-Pixel: %ld Y-Pixel: %ld\nModi: %ld\n", width, height, pad);
    if (width * height > MAX_PIXELS || (size_t)(offset + (width * 3 + pad) * height) > size) {
        return 1;
    }

    char* at = table + sprintf(table, "; Gr\xF6\xDF" "e (X*Y): %ld*%ld\r\n", width, height);
    for (long n = 0; n < height; ++n) {
        /* The bitmap stores the bottom row first; the table starts with the top row. */
        const unsigned char* pixel = file + offset + (height - 1 - n) * (width * 3 + pad);
        /* ".d" and ", 0xHH" make ".d, 0xHH": the row's first comma becomes the "b" of ".db ". */
        memcpy(at, ".d", 2);
        char* first = at + 2;
        at += 2;
        for (const unsigned char* end = pixel + 3 * width; pixel < end; pixel += 3) {
            const unsigned blue = pixel[0], green = pixel[1], red = pixel[2];
            memcpy(at, entries[(red & 0xF8) | green >> 5], 8);
            memcpy(at + 6, entries[((green << 3) & 0xE0) | blue >> 3], 8);
            at += 12;
        }
        *first = 'b';
        memcpy(at, "  \r\n", 4);
        at += 4;
    }
    at -= 2; /* no line end after the last row */
    if (replace_file("S65.h", table, (size_t)(at - table)) != 0) {
        return 1;
    }
    printf("\nfertig \n\n");
    return 0;
}

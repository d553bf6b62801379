/* The yardstick of scripts/count-instructions for bmp2s65: the tool's job written plainly in C,
 * with one read of the whole bitmap, one loop that packs every pixel and formats its two bytes
 * through a table of the 16 hex digits into one buffer, and one write of the whole table, which
 * replaces S65.h as the tool does (bench/replace_file.h). It
 * prints the same dialogue, reads the same header fields and, for a picture with pixels, writes
 * the same bytes, but checks nothing. */
#include "replace_file.h"

#include <stdio.h>
#include <string.h>

enum { MAX_PIXELS = 38720, HEADER = 54 };

static unsigned char file[HEADER + 4 * 3 * MAX_PIXELS];
static char table[64 + 12 * MAX_PIXELS + 8 * MAX_PIXELS];

static const char hex[16] = "0123456789abcdef";

int main(void)
{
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
    if (width * height > MAX_PIXELS) {
        return 1;
    }

    char* at = table + sprintf(table, "; Gr\xF6\xDF" "e (X*Y): %ld*%ld\r\n", width, height);
    for (long n = 0; n < height; ++n) {
        const unsigned char* row = file + offset + (height - 1 - n) * (width * 3 + pad);
        /* ".d" and ", 0xHH" make ".d, 0xHH": the row's first comma becomes the "b" of ".db ". */
        memcpy(at, ".d", 2);
        char* first = at + 2;
        at += 2;
        for (long c = 0; c < width; ++c) {
            const unsigned blue = row[3 * c], green = row[3 * c + 1], red = row[3 * c + 2];
            const unsigned high = (red & 0xF8) | green >> 5;
            const unsigned low = ((green << 3) & 0xE0) | blue >> 3;
            memcpy(at, ", 0x", 4);
            at[4] = hex[high >> 4];
            at[5] = hex[high & 15];
            memcpy(at + 6, ", 0x", 4);
            at[10] = hex[low >> 4];
            at[11] = hex[low & 15];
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

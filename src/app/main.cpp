// bmp2s65: a 24-bit BMP picture to the RGB565 display table of the Siemens X65 display.
#include "app/run.h"

int main()
{
    return app::run();
}

// s65vorschau: the display table of bmp2s65 back to a picture.
#include "platform/platform.h"
#include "vorschau/preview.h"

#include <sstream>

int main(int argc, char** argv)
{
    std::ostringstream out;
    std::ostringstream errors;
    const int status = vorschau::preview(platform::arguments(argc, argv), out, errors);
    platform::show(platform::Channel::Output, out.str());
    platform::show(platform::Channel::Errors, errors.str());
    return status;
}

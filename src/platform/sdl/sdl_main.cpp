// The demo's entry point on SDL: the arguments become the option text, and
// the SDL platform serves the run. The program, not the platform library: the
// one file here that calls the driver.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "driver/data_folder.h"
#include "driver/demo_main.h"
#include "driver/option_text.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

namespace {

const char Usage[] =
    "usage: pliv [startat(MS)] [window] [--data DIR]\n"
    "Shows the demo full screen until Esc. Its data (images/, pierna8.3d, motion.ani,\n"
    "quarva.ogg) is read from the working directory when that holds images/, else\n"
    "from the installed data set, ../share/pliv from the program's folder.\n"
    "  startat(MS)  start the music and the animation MS milliseconds in\n"
    "  window       start in a 640x480 window; Alt+Enter switches to full screen\n"
    "  --data DIR   read the data from DIR\n"
    "  --help       print this text and exit\n"
    "  --version    print the version and exit\n";

// --help and --version answer on stdout and end the program before anything
// is started; any other text is the demo's option text.
void AnswerInformationRequest(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(Usage, stdout);
            std::exit(0);
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("pliv " PLIV_VERSION);
            std::exit(0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    AnswerInformationRequest(argc, argv);
    argc = EnterDataFolder(argc, argv);
    std::string options;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            options += ' ';
        }
        options += argv[i];
    }
    OptionText = options.c_str();
    OptionTextLength = static_cast<int32_t>(options.size());
    UseSdlPlatform();
    DemoMain();
}

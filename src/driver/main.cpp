/*
 * Turns the arguments into the option text, sets up SDL and runs the demo.
 */
#include <string>

#include "driver/demo_main.h"
#include "driver/option_text.h"
#include "platform/platform.h"
#include "platform/sdl/sdl_platform.h"

int main(int argc, char** argv) {
    std::string options;
    for (int i = 1; i < argc; ++i) {
        if (i > 1) {
            options += ' ';
        }
        options += argv[i];
    }
    // Borrowed, not copied: options must outlive every reader, which holds because DemoMain never
    // returns.
    OptionText = options.c_str();
    OptionTextLength = static_cast<int32_t>(options.size());
    UseSdlPlatform();
    if (ScanWindowOption(OptionText, OptionTextLength)) {
        UseSdlWindowedDisplay();
    }
    DemoMain();
}

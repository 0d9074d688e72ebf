// The platform in a browser: the page's clock, keys and visibility, the Web
// Audio soundtrack and the canvas, reached through the page's own script
// (`Module.web`, set by pliv.js before the module starts).
#pragma once

#include "platform/platform.h"

// Installs the browser's system, sound and display as the active platform.
void UseWebPlatform();
// Ends the run: the module's stack unwinds to the page with `status`.
[[noreturn]] void LeaveToPage(int status);
SoundPlatform& WebSoundServices();
DisplayPlatform& WebDisplayServices();

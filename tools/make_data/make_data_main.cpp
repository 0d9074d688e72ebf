// pliv-make-data OUTDIR: writes the demo's complete data set, the same bytes
// on every run; pliv-make-data --icons DATADIR ICONDIR makes the program's
// icons from a data set.
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "assets/data_set.h"
#include "make_data/make_figure.h"
#include "make_data/make_icons.h"
#include "make_data/make_pictures.h"
#include "make_data/make_soundtrack.h"

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--icons") == 0) {
        return MakeIcons(argv[2], argv[3]) ? 0 : 1;
    }
    if (argc != 2) {
        std::fprintf(stderr,
                     "usage: pliv-make-data OUTDIR | pliv-make-data --icons DATADIR ICONDIR\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    std::error_code error;
    std::filesystem::create_directories(dir / ImageFolderName, error);
    if (error) {
        std::fprintf(stderr, "pliv-make-data: can't create \"%s\": %s\n",
                     (dir / ImageFolderName).c_str(), error.message().c_str());
        return 1;
    }
    if (!MakeFigure(dir) || !MakePictures(dir) || !MakeSoundtrack(dir / SoundtrackFileName)) {
        return 1;
    }
    return 0;
}

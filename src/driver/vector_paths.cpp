// Hands a vector level to each subsystem's chooser of paths.
#include "driver/vector_paths.h"

#include "compositing/background.h"
#include "compositing/sprite_blitter.h"
#include "display/pixel_converters.h"
#include "figure/figure_renderer.h"

void UseVectorLevel(VectorLevel level) {
    ChooseBackgroundPaths(level);
    ChooseSpritePaths(level);
    ChooseFigurePaths(level);
    ChooseConverterPaths(level);
}

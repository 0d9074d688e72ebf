// Reading the cross-fade's time from strips of the screen: which pixels of
// each fade tell its weight, and which weight a grab shows.
#include "lib/screen_fade.h"

#include <X11/Xutil.h>

#include <algorithm>
#include <cstdlib>

#include "assets/data_set.h"
#include "assets/image_slots.h"
#include "compositing/background.h"

namespace {

// The strips lie between the sprites' likeliest places.
constexpr int32_t StripRows[] = {40, 140, 240, 340, 440};
static_assert(sizeof StripRows / sizeof StripRows[0] == StripCount);
// Only pixels whose two backgrounds differ this much tell the fade's weight.
constexpr int32_t LeastContrast = 48;
// A grab is read only when this share of the telling pixels match the fade
// exactly: sprites and the figure cover the rest.
constexpr double LeastMatchShare = 0.25;
constexpr int32_t FadeSteps = 255;
constexpr int32_t ChannelsRead = 3;
// The weights tried either side of the one most pixels vote for.
constexpr int32_t WeightSpread = 2;

struct TellingPixel {
    int32_t index;  // in the grab
    int32_t channel;
};

// One background's fade into the next and the pixels that tell its weight.
struct FadePair {
    const PackedPixel* current;
    const PackedPixel* next;
    std::vector<TellingPixel> pixels;
};

int32_t GrabSource[GrabPixelCount];  // where each grabbed pixel sits in a frame
FadePair Pairs[BackgroundCount];

int32_t Channel(uint32_t word, int32_t channel) {
    return static_cast<int32_t>((word >> (8 * channel)) & 0xFF);
}

uint32_t FadeWord(uint32_t under, uint32_t incoming, int32_t alpha) {
    uint32_t out = 0;
    for (int32_t c = 0; c < ChannelsRead; ++c) {
        const int32_t v =
            (Channel(under, c) * (FadeSteps - alpha) + Channel(incoming, c) * alpha) >> 8;
        out |= static_cast<uint32_t>(v) << (8 * c);
    }
    return out;
}

// The grab's pixels where the pair's backgrounds differ enough to tell the
// fade's weight, each on its most telling channel.
void FindTellingPixels(FadePair* pair) {
    pair->pixels.clear();
    for (int32_t i = 0; i < GrabPixelCount; ++i) {
        int32_t bestChannel = 0, bestContrast = 0;
        for (int32_t c = 0; c < ChannelsRead; ++c) {
            const int32_t contrast = std::abs(Channel(pair->next[GrabSource[i]], c) -
                                              Channel(pair->current[GrabSource[i]], c));
            if (contrast > bestContrast) {
                bestContrast = contrast;
                bestChannel = c;
            }
        }
        if (bestContrast >= LeastContrast) {
            pair->pixels.push_back({i, bestChannel});
        }
    }
}

int32_t CountMatches(const FadePair& pair, const std::vector<uint32_t>& grab, int32_t alpha) {
    int32_t matches = 0;
    for (const TellingPixel& pixel : pair.pixels) {
        const int32_t source = GrabSource[pixel.index];
        matches += (grab[pixel.index] & 0xFFFFFF) ==
                   FadeWord(pair.current[source], pair.next[source], alpha);
    }
    return matches;
}

// The weight most telling pixels of the pair vote for.
int32_t VoteWeight(const FadePair& pair, const std::vector<uint32_t>& grab) {
    int32_t votes[FadeSteps] = {};
    for (const TellingPixel& pixel : pair.pixels) {
        const int32_t source = GrabSource[pixel.index];
        const int32_t a = Channel(pair.current[source], pixel.channel);
        const int32_t b = Channel(pair.next[source], pixel.channel);
        const int32_t seen = Channel(grab[pixel.index], pixel.channel);
        const int32_t alpha = (seen * 256 - a * FadeSteps + 128) / (b - a);
        if (alpha >= 0 && alpha < FadeSteps) {
            ++votes[alpha];
        }
    }
    return static_cast<int32_t>(std::max_element(votes, votes + FadeSteps) - votes);
}

}  // namespace

void PrepareFadeReading() {
    ClearImageSlots();
    for (int32_t i = 0; i < BackgroundSlotCount; ++i) {
        LoadColourImage(BackgroundFileNames[i], BackgroundSlotBase + i);
        CopySlotToFrame(BackgroundSlotBase + i, FirstBackgroundFrame + i);
    }
    int32_t filled = 0;
    for (const int32_t row : StripRows) {
        for (int32_t y = row; y < row + StripHeight; ++y) {
            for (int32_t x = 0; x < ScreenWidth; ++x) {
                GrabSource[filled++] = y * ScreenWidth + x;
            }
        }
    }
    for (uint32_t k = 0; k < BackgroundCount; ++k) {
        const BackgroundStep step = ScheduleBackground(k * BackgroundPeriod);
        Pairs[k].current = BackgroundFrame(step.currentFrame);
        Pairs[k].next = BackgroundFrame(step.nextFrame);
        FindTellingPixels(&Pairs[k]);
    }
}

bool GrabStrips(Display* display, std::vector<uint32_t>* grab) {
    const Window root = DefaultRootWindow(display);
    size_t filled = 0;
    for (const int32_t row : StripRows) {
        XImage* image =
            XGetImage(display, root, 0, row, ScreenWidth, StripHeight, AllPlanes, ZPixmap);
        if (image == nullptr) {
            return false;
        }
        if (image->bits_per_pixel != 32) {
            XDestroyImage(image);
            return false;
        }
        for (int32_t y = 0; y < StripHeight; ++y) {
            for (int32_t x = 0; x < ScreenWidth; ++x) {
                (*grab)[filled++] = static_cast<uint32_t>(XGetPixel(image, x, y));
            }
        }
        XDestroyImage(image);
    }
    return true;
}

double ReadFadeTime(const std::vector<uint32_t>& grab) {
    int32_t bestMatches = 0;
    double bestTime = -1;
    size_t bestPixels = 1;
    for (uint32_t k = 0; k < BackgroundCount; ++k) {
        const int32_t guess = VoteWeight(Pairs[k], grab);
        for (int32_t alpha = std::max(guess - WeightSpread, 0);
             alpha <= std::min(guess + WeightSpread, FadeSteps - 1); ++alpha) {
            const int32_t matches = CountMatches(Pairs[k], grab, alpha);
            if (matches > bestMatches) {
                bestMatches = matches;
                bestPixels = Pairs[k].pixels.size();
                bestTime =
                    k * double(BackgroundPeriod) + (alpha + 0.5) * BackgroundPeriod / FadeSteps;
            }
        }
    }
    return bestMatches >= LeastMatchShare * static_cast<double>(bestPixels) ? bestTime : -1;
}

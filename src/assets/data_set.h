// The names of the data set's files, relative to the folder the demo runs in:
// the demo reads them, the tools read and copy them, the generator writes them.
#pragma once

#include "assets/image_slots.h"

// The folder that holds every picture.
constexpr const char* ImageFolderName = "images";

// In the order of their slots and background frames.
constexpr const char* BackgroundFileNames[BackgroundSlotCount] = {
    "images/f1.jpg", "images/f2.jpg", "images/f3.jpg", "images/f4.jpg",
    "images/f5.jpg", "images/f6.jpg", "images/f7.jpg"};

// A sprite's colour picture and the greyscale picture of its alpha.
struct SpriteFileName {
    const char* colour;
    const char* alpha;
};

// In the order of their slots.
constexpr SpriteFileName SpriteFileNames[SpriteSlotCount] = {
    {"images/1.jpg", "images/1a.jpg"}, {"images/2.jpg", "images/2a.jpg"},
    {"images/3.jpg", "images/3a.jpg"}, {"images/4.jpg", "images/4a.jpg"},
    {"images/5.jpg", "images/5a.jpg"}, {"images/6.jpg", "images/6a.jpg"},
    {"images/7.jpg", "images/7a.jpg"}, {"images/8.jpg", "images/8a.jpg"},
    {"images/9.jpg", "images/9a.jpg"}, {"images/10.jpg", "images/10a.jpg"}};

// The figure's point model and its pose cycle.
constexpr const char* ModelFileName = "pierna8.3d";
constexpr const char* MotionFileName = "motion.ani";

// The looping soundtrack.
constexpr const char* SoundtrackFileName = "quarva.ogg";

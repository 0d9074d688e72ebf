// An in-memory display for tests: it can refuse each step of set-up, keeps
// what it was asked and what it holds, so that a test can see what was shown
// and whether teardown gave everything back, and its frame is a plain byte
// array. Every call also goes into FakeCallLog(), for the order across the
// fakes.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"

class FakeDisplay final : public DisplayPlatform {
public:
    // What set-up is refused. A refused window is made but does not take
    // the screen, so it is held all the same.
    bool refuseScreen = false;
    bool refuseWindow = false;
    std::set<int32_t> refusedDepths;
    // Renderers refused by their number of back buffers.
    std::set<int32_t> refusedRenderers;
    DisplayPixelFormat pixelFormat{true, 32, 0x00FF0000, 0x0000FF00, 0x000000FF};
    // Locks that fail, from the next one on; the later ones succeed.
    int32_t failingLocks = 0;
    // Bytes between rows; 0 makes rows follow each other without a gap.
    int32_t pitch = 0;
    // Events pending, taken in order.
    std::deque<DisplayEvent> events;
    // Events that come later: each time the pending ones run out, the next
    // group of these becomes pending for the next look at the window.
    std::deque<std::deque<DisplayEvent>> laterEvents;
    // What a wait for an event that does not come does besides being
    // logged: a test may let time pass.
    std::function<void(uint32_t ms)> onAwait;

    // What it was asked.
    std::string title;
    bool windowed = false;
    int32_t frameWidth = 0;
    int32_t frameHeight = 0;
    // The renderers asked for, as {bits per pixel, back buffers}.
    std::vector<std::pair<int32_t, int32_t>> rendererRequests;

    // What it holds now.
    bool screenHeld = false;
    bool windowHeld = false;
    bool rendererHeld = false;
    bool HoldsAnything() const;

    bool pointerHidden = false;
    int32_t framesShown = 0;
    // The frame's memory, sized at the frame's height times the pitch; it
    // starts filled with FillByte so untouched bytes show.
    static constexpr uint8_t FillByte = 0xA5;
    std::vector<uint8_t> frame;
    int32_t FramePitch() const;

    WindowOutcome OpenWindow(const char* title, int32_t width, int32_t height,
                             bool windowed) override;
    RendererOutcome CreateRenderer(int32_t bitsPerPixel, int32_t backBuffers,
                                   DisplayPixelFormat* format) override;
    bool TakeEvent(DisplayEvent* event, uint32_t waitMs) override;
    bool LockFrame(LockedFrame* locked) override;
    void ShowFrame() override;
    void CloseWindow() override;

private:
    bool locked = false;
};

// The screen services (unit ORVEXSUB): build and rebuild the screen model — the ring at
// start-up, screen sizes and the 80/132-column mode with the scroll-back reflowed, eight
// screen pages, the scroll-back view and pan, saved rectangles for pop-up boxes, frames
// and fills, and the banner line of the status row.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "screen.h"

constexpr uint32_t kDefaultScreenBudget = 262144;
constexpr uint32_t kMinScreenBudget = 14256;
constexpr uint32_t kMaxScreenBudget = 262144;
constexpr uint32_t kLastTryScreenBudget = 16384;

// What a page keeps of the live state besides its blocks: taken when the page is left and
// given back when it returns. A new per-page setting is added here and in the two routines
// that capture and apply it.
struct PageState {
  int column = 1, row = 1;
  bool altKeyList = false;
  ShortStr termName;  // at most 9
  bool wide = false;
  std::array<uint8_t, 10> tabStops{};
  uint8_t selector = 0, literal = 0x07;
  uint16_t defaultColor = 15;
  std::array<uint8_t, 16> colors{};
  uint8_t fieldAttrMode = 0, fieldMode = 0;
  bool scoReverse = false, scoBlink = false, scoBold = false;
  uint8_t autowrap = 0, glMode = 0, glSlot = 0, grMode = 0, grSlot = 2;
  bool singleShift = false;
};

// One of the eight screen pages.
struct ScreenSlot {
  bool used = false;
  std::vector<ScreenCell> cells;
  std::vector<uint8_t> flags;
  int ringWidth = 80;  // the width the page's blocks are laid out in
  int liveTop = 0;
  PageState state;
};
extern std::array<ScreenSlot, 8> ScreenSlots;
extern int CurrentScreenSlot;

// What the pages ask of the key unit: which key list is current, and switching it.
struct ScreenSlotHooks {
  std::function<bool()> altKeyListActive;
  std::function<void(bool alt)> useKeyList;
};
extern ScreenSlotHooks SlotHook;
// Filled once by the application's links.
void SetSlotHooks(ScreenSlotHooks port);

struct SavedRect {
  ScreenRect rect;                // clipped to the screen
  std::vector<ScreenCell> cells;  // row by row
};
extern std::vector<SavedRect> SavedRectStack;  // the top is the last

// Allocations above this many bytes fail as if memory ran out (0: no limit; tests).
extern std::size_t ScreenMemoryLimit;

void ResetScreenServices();

bool SetScreenSizeText(std::string_view text);
void SetColumnMode(bool wide);
void ApplyScreenSize();
void ReflowScrollback(int newWidth);
void SwitchScreenSlot(int n);

void ScrollbackEnter();
void ScrollbackLineDown();
void ScrollbackLineUp();
void ScrollbackBy(int n);
void ScrollbackLeave();
void SetPanColumn(int column, bool heldOnly);
// The view starts at the live screen when no rows are held (the review's start).
void ScrollbackViewAtLive();
// The held rows of the review: all released (the live screen joins the view again); or one
// more (delta 1) or one fewer (delta -1), at least one and at most the emulation's rows.
// False when nothing changed.
bool ScrollbackReleaseHeld();
bool ScrollbackHoldRows(int delta);

bool PushScreenRect(const ScreenRect& rect);
void PopScreenRect();
bool DrawBoxFrame(const ScreenRect& rect, std::string_view style);
bool FillScreenRect(const ScreenRect& rect, std::string_view text);
int WindowFunction(const ScreenRect& rect, std::string_view word1, std::string_view word2);

void EraseRowSpan(int row, int from, int to, uint8_t index);
void EraseAllRows();
void ShiftRowSpan(int row, int first, int last, int shift);
void ClearTerminalWindow();
void BuildBannerLine();
